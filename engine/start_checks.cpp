#include "engine/start_checks.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/wide_text.h"
#if defined(_WIN32)
#include "platform/win/device_path.h"
#endif

namespace corvane::engine {

namespace {

using platform::kPathSeparator;

#if defined(_WIN32)
// Windows takes '/' for '\' in a path.
constexpr const char* kSeparators = "\\/";
// What Windows refuses in a file name, besides the separators and control characters.
constexpr const char* kReservedInName = ":*?\"<>|";
#else
constexpr const char* kSeparators = "/";
#endif

bool IsSeparator(char c) {
    for (const char* s = kSeparators; *s != '\0'; ++s) {
        if (c == *s) return true;
    }
    return false;
}

bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

#if defined(_WIN32)
bool IsDriveLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// "C:\..." (or "C:/..."): a drive letter, its colon and a separator.
bool IsDrivePath(const std::string& path) {
    return path.size() >= 3 && IsDriveLetter(path[0]) && path[1] == ':' && IsSeparator(path[2]);
}

// "\\server\share...": two separators, then a server name.
bool IsUncPath(const std::string& path) {
    return path.size() >= 3 && IsSeparator(path[0]) && IsSeparator(path[1]) &&
           !IsSeparator(path[2]);
}
#endif

// How much of the start of a full path is its root, which is there whenever the volume is:
// "/"; on Windows "C:\" or "\\server\share". 0 for a path that is not full.
std::size_t RootLength(const std::string& path) {
#if defined(_WIN32)
    if (IsDrivePath(path)) return 3;
    if (IsUncPath(path)) {
        const std::size_t server = path.find_first_of(kSeparators, 2);
        if (server == std::string::npos) return path.size();
        const std::size_t share = path.find_first_of(kSeparators, server + 1);
        return share == std::string::npos ? path.size() : share;
    }
    return 0;
#else
    return !path.empty() && path.front() == kPathSeparator ? 1 : 0;
#endif
}

bool HasSeparator(const std::string& name) {
    return name.find_first_of(kSeparators) != std::string::npos;
}

#if defined(_WIN32)
bool HasReservedCharacter(const std::string& name) {
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < ' ' || c == 0x7f) return true;
    }
    return name.find_first_of(kReservedInName) != std::string::npos;
}
#endif

std::string HomeFolder() {
#if defined(_WIN32)
    // The wide form: getenv would give the ANSI code page's bytes, not UTF-8.
    const wchar_t* home = _wgetenv(L"USERPROFILE");
    return home != nullptr ? platform::Utf8FromWide(home) : "";
#else
    const char* home = std::getenv("HOME");
    return home != nullptr ? home : "";
#endif
}

}  // namespace

bool IsFullPath(const std::string& path) {
    return RootLength(path) > 0;
}

std::string TrimName(const std::string& text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && IsBlank(text[first])) ++first;
    while (last > first && IsBlank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

std::string Mp4FileName(const std::string& name) {
    static constexpr std::string_view kExt = ".mp4";
    const std::string trimmed = TrimName(name);
    if (trimmed.size() > kExt.size() && std::string_view(trimmed).ends_with(kExt)) return trimmed;
    return trimmed + std::string(kExt);
}

StartRefusal CheckStart(const StartRequest& request) {
    if (request.recordings < 2) return StartRefusal::FewerThanTwo;
    const std::string name = TrimName(request.name);
    if (name.empty()) return StartRefusal::NameEmpty;
    if (HasSeparator(name)) return StartRefusal::NameHasSeparator;
#if defined(_WIN32)
    if (HasReservedCharacter(name)) return StartRefusal::NameHasReservedCharacter;
    if (platform::IsDevicePath(platform::WideFromUtf8(Mp4FileName(name))))
        return StartRefusal::NameReservedDevice;
#else
    // Windows hides no file for its leading ".".
    if (name.front() == '.') return StartRefusal::NameHidden;
#endif
    if (!IsFullPath(request.folder)) return StartRefusal::FolderNotFullPath;
    if (request.volumeMissing) return StartRefusal::FolderVolumeMissing;
    if (!(request.freeBytes > request.totalSize)) return StartRefusal::NotEnoughSpace;
    return StartRefusal::None;
}

std::string CleanFolderText(const std::string& text) {
    std::string out;
#if defined(_WIN32)
    // A server's leading pair stays a pair (more separators there are one too many).
    if (text.size() >= 2 && IsSeparator(text[0]) && IsSeparator(text[1]))
        out = std::string(2, kPathSeparator);
#endif
    for (std::size_t i = out.size(); i < text.size(); ++i) {
        const char c = IsSeparator(text[i]) ? kPathSeparator : text[i];
        if (c == kPathSeparator && !out.empty() && out.back() == kPathSeparator) continue;
        out += c;
    }
    // The root keeps its separator ("/", "C:\").
    const std::size_t root = RootLength(out);
    if (out.size() > std::max<std::size_t>(root, 1) && out.back() == kPathSeparator) out.pop_back();
    return out;
}

std::string NormalizeFolder(const std::string& typed, const std::string& home) {
    const std::string text = TrimName(typed);
    const bool inHome = text == "~" || (text.size() >= 2 && text[0] == '~' && IsSeparator(text[1]));
    if (!home.empty() && inHome) return CleanFolderText(home + kPathSeparator + text.substr(1));
    return CleanFolderText(text);
}

std::string NormalizeFolder(const std::string& text) {
    return NormalizeFolder(text, HomeFolder());
}

std::int64_t FreeBytesFor(const platform::Drives& drives, const std::string& folder) {
    std::string probe = CleanFolderText(folder);
    const std::size_t root = RootLength(probe);
    if (root == 0) return -1;
    while (probe.size() > root && !platform::DirectoryExists(probe)) {
        const std::size_t cut = probe.find_last_of(kSeparators);
        probe = probe.substr(0, cut < root ? root : cut);
    }
    // A share's root is named with its separator ("\\server\share\").
    if (probe.size() == root && !IsSeparator(probe.back())) probe += kPathSeparator;
    return drives.FreeBytes(probe);
}

bool MakeBackupFolder(const std::string& folder) {
    return platform::DirectoryExists(folder) || platform::CreateDir(folder);
}

}  // namespace corvane::engine
