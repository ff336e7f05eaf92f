#include "platform/window_home.h"

#include <cstdlib>

#include "platform/wide_text.h"

namespace corvane::platform {

std::string WindowHomeFolder(const Drives&) {
    // The wide form: getenv would give the ANSI code page's bytes, not UTF-8.
    const wchar_t* home = _wgetenv(L"USERPROFILE");
    return home != nullptr ? Utf8FromWide(home) : "";
}

}  // namespace corvane::platform
