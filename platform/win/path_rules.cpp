#include "platform/path_rules.h"

#include <cstdlib>

#include "platform/paths.h"
#include "platform/wide_text.h"

namespace corvane::platform {

namespace {

bool IsDriveLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// "C:\..." (or "C:/..."): a drive letter, its colon and a separator.
bool IsDrivePath(const std::string& path) {
    return path.size() >= 3 && IsDriveLetter(path[0]) && path[1] == ':' && IsPathSeparator(path[2]);
}

// "\\server\share...": two separators, then a server name.
bool IsUncPath(const std::string& path) {
    return path.size() >= 3 && IsPathSeparator(path[0]) && IsPathSeparator(path[1]) &&
           !IsPathSeparator(path[2]);
}

}  // namespace

std::size_t RootLength(const std::string& path) {
    if (IsDrivePath(path)) return 3;
    if (!IsUncPath(path)) return 0;
    const std::size_t server = path.find_first_of(kPathSeparators, 2);
    if (server == std::string::npos) return path.size();
    const std::size_t share = path.find_first_of(kPathSeparators, server + 1);
    return share == std::string::npos ? path.size() : share;
}

std::size_t KeptLeadingSeparators(const std::string& text) {
    // More separators there are one too many.
    return text.size() >= 2 && IsPathSeparator(text[0]) && IsPathSeparator(text[1]) ? 2 : 0;
}

std::string OnCurrentDrive(const std::string& path, const std::string& cwd) {
    if (path.empty() || !IsPathSeparator(path.front()) || cwd.size() < 2 || cwd[1] != ':')
        return std::string();
    return cwd.substr(0, 2) + path;
}

std::string HomeFolder() {
    // The wide form: getenv would give the ANSI code page's bytes, not UTF-8.
    const wchar_t* home = _wgetenv(L"USERPROFILE");
    return home != nullptr ? Utf8FromWide(home) : "";
}

}  // namespace corvane::platform
