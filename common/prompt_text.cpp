#include "common/prompt_text.h"

#include "platform/ini_reader.h"

namespace corvane::common {

std::string IniFileName;

std::string ReadPrompt(const std::string& key) {
    // The reader opens and releases the file itself; an empty name yields the default.
    return platform::GetProfileString(IniFileName, "Search", key, "");
}

}  // namespace corvane::common
