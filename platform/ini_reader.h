#pragma once
// Profile-string reader with the semantics the settings file was written for.
#include <string>

namespace corvane::platform {

constexpr std::size_t kProfileStringMax = 2047;

// Section and key match without regard to case; the value is trimmed and cut to 2047
// characters; `fallback` when the file, section or key is missing (or `file` is empty).
std::string GetProfileString(const std::string& file, const std::string& section,
                             const std::string& key, const std::string& fallback);

}  // namespace corvane::platform
