#include "engine/partial_file.h"

#include <cstdio>
#include <utility>

#include "platform/name_rules.h"
#include "platform/paths.h"

namespace corvane::engine {

namespace {

std::string FolderOf(const std::string& path) {
    return path.substr(0, path.size() - platform::NamePart(path).size());
}

// `stem` cut so that `stem + tail` fits a folder entry, never inside a character.
std::string FitName(std::string stem, const std::string& tail) {
    // One whole character at a time: its continuation bytes, then its first byte.
    while (!stem.empty() && NameLength(stem + tail) > kMaxNameLength) {
        while (!stem.empty() && (static_cast<unsigned char>(stem.back()) & 0xC0) == 0x80)
            stem.pop_back();
        if (!stem.empty()) stem.pop_back();
    }
    return stem + tail;
}

}  // namespace

std::size_t NameLength(const std::string& name) {
    return platform::NameLength(name);
}

std::string PartialPathFor(const std::string& destPath) {
    static constexpr char kSuffix[] = ".partial";
    const std::string name = platform::NamePart(destPath);
    const std::string folder = FolderOf(destPath);
    if (NameLength(name) + sizeof kSuffix - 1 <= kMaxNameLength) return destPath + kSuffix;
    // Too long with the suffix: the name's start and a hash of the whole name, so every run
    // into the same destination meets the same partial file (and its lock).
    std::uint64_t fnv = 14695981039346656037ull;  // FNV-1a: the same in every build
    for (const char c : name) fnv = (fnv ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(fnv));
    const std::size_t keep = platform::NameCut(name, kMaxNameLength - (sizeof kSuffix - 1) - 17);
    return folder + name.substr(0, keep) + "~" + hash + kSuffix;
}

std::vector<std::string> KeepNamesFor(const std::string& destPath, bool whole) {
    static constexpr char kExt[] = ".mp4";
    const std::string folder = FolderOf(destPath);
    std::string stem = platform::NamePart(destPath);
    if (stem.size() >= 4 && stem.compare(stem.size() - 4, 4, kExt) == 0)
        stem.erase(stem.size() - 4);
    std::vector<std::string> names;
    for (int n = 1; n <= 9; ++n) {
        std::string tail;
        if (whole) {
            if (n == 1) continue;
            tail = " (" + std::to_string(n) + ")";
        } else {
            tail = n == 1 ? " (incomplete)" : " (incomplete " + std::to_string(n) + ")";
        }
        names.push_back(folder + FitName(stem, tail + kExt));
    }
    return names;
}

PartialFile::PartialFile(std::string destPath)
    : destPath_(std::move(destPath)), path_(PartialPathFor(destPath_)) {}

PartialFile::PartialFile(std::string destPath, std::string partialPath)
    : destPath_(std::move(destPath)), path_(std::move(partialPath)) {}

PartialFile::~PartialFile() {
    Release();
}

bool PartialFile::Create(bool& busy, std::string& reason) {
    lock_ = platform::FileCreateLocked(path_, busy);
    if (!Held()) {
        reason = platform::LastFileError();
        return false;
    }
    writer_ = platform::FileReopenLocked(lock_, path_,
                                         platform::kOpenReadWrite | platform::kShareExclusive);
    if (platform::IsValid(writer_)) return true;
    reason = platform::LastFileError();
    std::string ignored;  // the reason above is the one to tell
    Remove(ignored);
    return false;
}

bool PartialFile::CloseWriter() {
    if (!platform::IsValid(writer_)) return true;
    const bool closed = platform::FileClose(writer_);
    writer_ = platform::kInvalidFile;
    return closed;
}

bool PartialFile::ReopenWriter() {
    writer_ =
        platform::FileReopenLocked(lock_, path_, platform::kOpenWrite | platform::kShareDenyNone);
    if (!platform::IsValid(writer_)) return false;
    if (platform::FileSeek(writer_, 0, platform::kSeekEnd) < 0) {
        // The caller ends the run as "destination lost" whatever this close gives.
        platform::FileClose(writer_);
        writer_ = platform::kInvalidFile;
        return false;
    }
    return true;
}

bool PartialFile::Seal() {
    if (!platform::IsValid(writer_)) return Held();
    const bool flushed = platform::FileFlush(writer_);
    const bool closed = CloseWriter();
    return flushed && closed;
}

bool PartialFile::Replace(bool& durable) {
    durable = false;
    CloseWriter();
    if (!platform::FileRenameLocked(lock_, path_, destPath_)) return false;
    path_ = destPath_;
    // Let go before the flush, so that the flush's reason is the one LastFileError tells.
    Release();
    durable = platform::FlushFolder(FolderOf(destPath_));
    return true;
}

std::string PartialFile::Keep(const std::vector<std::string>& names, bool& durable) {
    durable = false;
    CloseWriter();
    for (const std::string& name : names) {
        if (platform::FileRenameLocked(lock_, path_, name, false)) {
            path_ = name;
            Release();
            durable = platform::FlushFolder(FolderOf(name));
            return path_;
        }
    }
    Release();
    return path_;
}

bool PartialFile::Remove(std::string& reason) {
    // Nothing of the file is kept, so what its writer's close says does not matter.
    CloseWriter();
    // Where the lock shares no delete it is let go before the file is removed (another run
    // that takes the name in between holds it the same way, so its file is not removed).
    // Renames go through the lock, which is held until the file has its final name, so no
    // other run can take it and empty it in between.
    if (platform::UnlockBeforeDelete()) Release();
    const bool deleted = platform::FileDelete(path_);
    if (!deleted) reason = platform::LastFileError();
    Release();
    return deleted || !platform::FileExists(path_);
}

void PartialFile::Release() {
    // Whatever a close gives, the handle is gone and is not closed again.
    const auto close = [this](platform::FileHandle& handle) {
        if (!platform::IsValid(handle)) return;
        if (!platform::FileClose(handle) && releaseError_.empty())
            releaseError_ = platform::LastFileError();
        handle = platform::kInvalidFile;
    };
    close(writer_);
    close(lock_);
}

}  // namespace corvane::engine
