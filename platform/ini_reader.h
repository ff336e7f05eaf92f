#pragma once
// Profile-string reader with the semantics the settings file was written for.
#include <string>

#include "platform/platform_api.h"

// <windows.h> defines GetProfileString as a macro for its own routine, which would rename this
// one; include <windows.h> before this header, or undefine it likewise where it comes later.
#if defined(GetProfileString)
#undef GetProfileString
#endif

namespace corvane::platform {

constexpr std::size_t kProfileStringMax = 2047;

// Section and key match without regard to case; the value is trimmed and cut to 2047
// characters; `fallback` when the file, section or key is missing (or `file` is empty).
CORVANE_PLATFORM_API std::string GetProfileString(const std::string& file,
                                                  const std::string& section,
                                                  const std::string& key,
                                                  const std::string& fallback);

}  // namespace corvane::platform
