#pragma once
// Paths are UTF-8 texts in the program. std::filesystem and the file streams would read a
// plain std::string in the ANSI code page on Windows: these convert through char8_t instead,
// the same on every OS (header-only, for the programs and the tests alike).
#include <filesystem>
#include <string>

namespace corvane::platform {

inline std::filesystem::path PathFromUtf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string Utf8FromPath(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace corvane::platform
