#pragma once
// Paths and texts are UTF-8 everywhere in the program and in the playback library's C API;
// the Windows API takes UTF-16. These convert at that boundary (header-only, so the playback
// core and the programs use them without linking the platform library).
#if defined(_WIN32)
#include <windows.h>

#include <string>

namespace corvane::platform {

// Invalid UTF-8 becomes U+FFFD, so a bad name fails to open instead of naming another file.
inline std::wstring WideFromUtf8(const std::string& text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int count = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(count), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), count);
    return wide;
}

inline std::string Utf8FromWide(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    const int count =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(count), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), count, nullptr, nullptr);
    return text;
}

}  // namespace corvane::platform
#endif
