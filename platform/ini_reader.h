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
// On Windows the file is read as UTF-8 when it has no byte-order mark and is valid UTF-8
// (Notepad's default), per its mark when it has one, else in the ANSI code page; a bare file
// name is looked up in the Windows folder, as the system's profile reader does.
CORVANE_PLATFORM_API std::string GetProfileString(const std::string& file,
                                                  const std::string& section,
                                                  const std::string& key,
                                                  const std::string& fallback);

// The same lookup in the text of a settings file (UTF-8, a leading UTF-8 mark skipped).
CORVANE_PLATFORM_API std::string ProfileStringInText(const std::string& text,
                                                     const std::string& section,
                                                     const std::string& key,
                                                     const std::string& fallback);

#if defined(_WIN32)
// A settings file's bytes as UTF-8, by the rule GetProfileString reads them with.
CORVANE_PLATFORM_API std::string SettingsTextAsUtf8(const std::string& bytes);
#endif

}  // namespace corvane::platform
