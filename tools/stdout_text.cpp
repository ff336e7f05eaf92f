#include "tools/stdout_text.h"

#include <cerrno>
#include <iostream>

#include "platform/file_io.h"

namespace corvane::tools {

bool PrintToStdout(const std::string& text, std::string& reason) {
    errno = 0;
    std::cout << text << std::flush;
    if (std::cout) return true;
    const int error = errno;
    reason = error != 0 ? platform::SystemErrorText(error) : std::string("write failed");
    // Cleared so that later words are still tried (and their failure told).
    std::cout.clear();
    return false;
}

}  // namespace corvane::tools
