#pragma once
// A Windows command line is one string that the started program splits itself; the C runtime
// splits it by these rules. Header-only: the command line's child processes and the tests'
// runner both build one.
#include <string>

namespace corvane::platform {

// One argument as the C runtime splits a command line back: quoted when it holds a blank or a
// quote (or is empty), backslashes doubled before a quote and before the closing one.
inline std::wstring QuotedArgument(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

}  // namespace corvane::platform
