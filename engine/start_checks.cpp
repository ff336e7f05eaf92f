#include "engine/start_checks.h"

#include <cstdlib>

#include "platform/file_io.h"
#include "platform/paths.h"

namespace corvane::engine {

namespace {

bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

bool IsFullPath(const std::string& folder) {
    return !folder.empty() && folder.front() == platform::kPathSeparator;
}

}  // namespace

std::string TrimName(const std::string& text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && IsBlank(text[first])) ++first;
    while (last > first && IsBlank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

StartRefusal CheckStart(const StartRequest& request) {
    const std::string name = TrimName(request.name);
    if (name.empty()) return StartRefusal::NameEmpty;
    if (name.find(platform::kPathSeparator) != std::string::npos)
        return StartRefusal::NameHasSeparator;
    if (name.front() == '.') return StartRefusal::NameHidden;
    if (request.recordings < 2) return StartRefusal::FewerThanTwo;
    if (!IsFullPath(request.folder)) return StartRefusal::FolderNotFullPath;
    if (!(request.freeBytes > request.totalSize)) return StartRefusal::NotEnoughSpace;
    return StartRefusal::None;
}

std::string CleanFolderText(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == platform::kPathSeparator && !out.empty() && out.back() == platform::kPathSeparator)
            continue;
        out += c;
    }
    if (out.size() > 1 && out.back() == platform::kPathSeparator) out.pop_back();
    return out;
}

std::string NormalizeFolder(const std::string& text, const std::string& home) {
    if (!home.empty() && (text == "~" || text.rfind("~/", 0) == 0))
        return CleanFolderText(home + platform::kPathSeparator + text.substr(1));
    return CleanFolderText(text);
}

std::string NormalizeFolder(const std::string& text) {
    const char* home = std::getenv("HOME");
    return NormalizeFolder(text, home != nullptr ? home : "");
}

std::int64_t FreeBytesFor(const platform::Drives& drives, const std::string& folder) {
    if (!IsFullPath(folder)) return -1;
    std::string probe = folder;
    while (probe.size() > 1 && !platform::DirectoryExists(probe)) {
        const std::size_t cut = probe.find_last_of(platform::kPathSeparator);
        probe = cut == 0 ? std::string(1, platform::kPathSeparator) : probe.substr(0, cut);
    }
    return drives.FreeBytes(probe);
}

bool MakeBackupFolder(const std::string& folder) {
    return platform::DirectoryExists(folder) || platform::CreateDir(folder);
}

}  // namespace corvane::engine
