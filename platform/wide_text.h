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

// A path for the wide file API. One too long for the plain form (MAX_PATH, less the 12 that
// CreateDirectoryW keeps for a file name) gets the "\\?\" form, which takes the path as it
// is: made full first, so "/", "." and ".." are resolved as the plain form resolves them.
inline std::wstring WidePath(const std::string& path) {
    std::wstring wide = WideFromUtf8(path);
    if (wide.size() < MAX_PATH - 12 || wide.starts_with(L"\\\\?\\") || wide.starts_with(L"\\\\.\\"))
        return wide;
    const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0) return wide;
    std::wstring full(size, L'\0');
    full.resize(GetFullPathNameW(wide.c_str(), size, full.data(), nullptr));
    if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    if (full.size() >= 3 && full[1] == L':') return L"\\\\?\\" + full;
    return wide;
}

}  // namespace corvane::platform
#endif
