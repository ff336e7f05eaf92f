/*
 * Turns a raw Windows command line into arguments, and those into file names. SplitCommandLine
 * walks the line once with a single index, undoing quotes and backslashes. It must note wildcards
 * as it goes, because the finished text no longer shows what was quoted; ExpandArgument searches
 * the disk only when that flag is set.
 */
#include <windows.h>

#include <algorithm>

#include "tools/wildcard_args.h"

namespace corvane::tools {

namespace {

bool Blank(wchar_t c) {
    return c == L' ' || c == L'\t';
}

}  // namespace

std::vector<CommandLineArgument> SplitCommandLine(const std::wstring& line) {
    std::size_t i = 0;
    // The program's name: up to the closing quote or the first blank, no escapes.
    if (i < line.size() && line[i] == L'"') {
        const std::size_t close = line.find(L'"', 1);
        i = close == std::wstring::npos ? line.size() : close + 1;
    }
    while (i < line.size() && !Blank(line[i])) ++i;

    std::vector<CommandLineArgument> args;
    for (;;) {
        while (i < line.size() && Blank(line[i])) ++i;
        if (i >= line.size()) return args;
        CommandLineArgument arg;
        bool quoted = false;
        while (i < line.size() && (quoted || !Blank(line[i]))) {
            // Backslashes are plain unless a quote follows: 2n of them then give n and the
            // quote opens or closes, 2n+1 give n and a literal quote.
            std::size_t slashes = 0;
            while (i < line.size() && line[i] == L'\\') ++slashes, ++i;
            if (i < line.size() && line[i] == L'"') {
                // Three backslashes and a quote give one backslash and a literal quote; two give
                // one backslash, and the quote switches the quoted state.
                arg.text.append(slashes / 2, L'\\');
                if (slashes % 2 == 1) {
                    arg.text += L'"';
                } else if (quoted && i + 1 < line.size() && line[i + 1] == L'"') {
                    arg.text += L'"';  // "" inside quotes: a literal quote
                    // Steps over one quote of the pair, the shared step below over the other; the
                    // quoted state stays on, so "a""b" gives a"b.
                    ++i;
                } else {
                    quoted = !quoted;
                }
                ++i;
                continue;
            }
            arg.text.append(slashes, L'\\');
            if (i >= line.size() || (!quoted && Blank(line[i]))) break;
            // The "?" of a long path's "\\?\" is no wildcard.
            const bool longPrefix = arg.text == L"\\\\" && line[i] == L'?';
            if (!quoted && !longPrefix && (line[i] == L'*' || line[i] == L'?')) arg.wildcard = true;
            arg.text += line[i++];
        }
        // Reached even with empty text, so a bare "" still counts as an argument.
        args.push_back(std::move(arg));
    }
}

std::vector<std::wstring> ExpandArgument(const CommandLineArgument& argument) {
    if (!argument.wildcard) return {argument.text};
    // The search returns bare names, so the folder part, separator included, is put back before
    // each. The colon covers C:*.txt, whose folder part is C:.
    const std::size_t cut = argument.text.find_last_of(L"\\/:");
    const std::wstring folder = cut == std::wstring::npos ? L"" : argument.text.substr(0, cut + 1);
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileExW(argument.text.c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr, 0);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name != L"." && name != L"..") names.push_back(folder + name);
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    // Covers a failed search as well as one that found only "." and "..".
    if (names.empty()) return {argument.text};
    // The search promises no order of its own. This comparison ignores case and does not depend on
    // the user's locale.
    std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
        return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_LESS_THAN;
    });
    return names;
}

}  // namespace corvane::tools
