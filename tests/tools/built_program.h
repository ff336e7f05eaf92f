#pragma once
// Where a program this build made is, for the tests that run it.
#include <string>

#if defined(_WIN32)
#include <windows.h>

#include "platform/wide_text.h"
#endif

namespace corvane::toolstest {

// `buildPath` is the target's file as the build knows it. On Windows the program lies beside
// the test as `windowsName` (the build's path is a Linux one under wine).
inline std::string BuiltProgram([[maybe_unused]] const std::string& buildPath,
                                [[maybe_unused]] const std::string& windowsName) {
#if defined(_WIN32)
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring path(self, n);
    return platform::Utf8FromWide(path.substr(0, path.find_last_of(L"\\/") + 1)) + windowsName;
#else
    return buildPath;
#endif
}

}  // namespace corvane::toolstest
