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

std::string StalePartialKeptAs(const std::string& destPath) {
    const std::string partial = PartialPathFor(destPath);
    if (!platform::RegularFileExists(partial) || platform::QueryFileSize(partial) == 0 ||
        platform::FileLockHeld(partial))
        return std::string();
    for (const std::string& name : KeepNamesFor(destPath, false))
        if (!platform::FileExists(name)) return name;
    return std::string();
}

PartialFile::PartialFile(std::string destPath)
    : destPath_(std::move(destPath)), path_(PartialPathFor(destPath_)) {}

PartialFile::PartialFile(std::string destPath, std::string partialPath)
    : destPath_(std::move(destPath)), path_(std::move(partialPath)) {}

PartialFile::~PartialFile() {
    Release();
}

bool PartialFile::Note(const platform::FileStatus& status) {
    if (!status && error_ == 0) error_ = status.error;
    return status;
}

std::string PartialFile::ErrorText() const {
    return error_ != 0 ? platform::SystemErrorText(error_) : std::string();
}

// An earlier run cut off (a crash, a kill, a frozen write given up on) left its part under the
// partial name: it is the user's data, so it is kept under a name of its own, never emptied.
bool PartialFile::KeepStale(const std::vector<std::string>& keepNames, std::string& reason) {
    if (!platform::RegularFileExists(path_) || platform::QueryFileSize(path_) == 0) return true;
    bool busy = false;
    const platform::FileResult<platform::FileHandle> held =
        platform::FileCreateLocked(path_, busy, false);
    if (!platform::IsValid(held)) return true;  // the create below tells busy and every failure
    const std::int64_t size = platform::FileSeek(held, 0, platform::kSeekEnd);
    bool kept = size == 0;
    for (std::size_t i = 0; !kept && i < keepNames.size(); ++i) {
        if (platform::FileRenameLocked(held, path_, keepNames[i], false)) {
            staleKept_ = keepNames[i];
            kept = true;
        }
    }
    platform::FileClose(held);  // only read through: its close loses nothing
    if (!kept) reason = "an earlier run's unfinished " + path_ + " could not be kept aside";
    return kept;
}

bool PartialFile::Create(bool& busy, std::string& reason,
                         const std::vector<std::string>& keepNames) {
    busy = false;
    if (!KeepStale(keepNames, reason)) return false;
    const platform::FileResult<platform::FileHandle> lock = platform::FileCreateLocked(path_, busy);
    lock_ = lock;
    if (!Held()) {
        reason = platform::SystemErrorText(lock.error);
        return false;
    }
    const platform::FileResult<platform::FileHandle> writer = platform::FileReopenLocked(
        lock_, path_, platform::kOpenReadWrite | platform::kShareExclusive);
    writer_ = writer;
    if (platform::IsValid(writer_)) return true;
    reason = platform::SystemErrorText(writer.error);
    std::string ignored;  // the reason above is the one to tell
    Remove(ignored);
    return false;
}

bool PartialFile::CloseWriter() {
    if (!platform::IsValid(writer_)) return true;
    const platform::FileStatus closed = platform::FileClose(writer_);
    writer_ = platform::kInvalidFile;
    return Note(closed);
}

bool PartialFile::ReopenWriter() {
    const platform::FileResult<platform::FileHandle> writer =
        platform::FileReopenLocked(lock_, path_, platform::kOpenWrite | platform::kShareDenyNone);
    writer_ = writer;
    if (!Note({platform::IsValid(writer_), writer.error})) return false;
    const platform::FileResult<std::int64_t> end =
        platform::FileSeek(writer_, 0, platform::kSeekEnd);
    if (!Note({end.value >= 0, end.error})) {
        // The caller ends the run as "destination lost" whatever this close gives.
        platform::FileClose(writer_);
        writer_ = platform::kInvalidFile;
        return false;
    }
    return true;
}

bool PartialFile::Seal() {
    if (!platform::IsValid(writer_)) return Held();
    const bool flushed = Note(platform::FileFlush(writer_));
    const bool closed = CloseWriter();
    return flushed && closed;
}

// The name still holds the file this run locked and wrote; otherwise nothing is renamed, so
// another file is never put in place as the join.
bool PartialFile::StillOurs() {
    if (platform::FileHeldUnder(lock_, path_)) return true;
    if (!nameLost_) movedTo_ = platform::HeldFilePath(lock_);
    nameLost_ = true;
    return false;
}

bool PartialFile::Replace(bool& durable) {
    durable = false;
    CloseWriter();
    if (!StillOurs()) return false;
    if (!Note(platform::FileRenameLocked(lock_, path_, destPath_))) return false;
    path_ = destPath_;
    Release();
    durable = Note(platform::FlushFolder(FolderOf(destPath_)));
    return true;
}

std::string PartialFile::Keep(const std::vector<std::string>& names, bool& durable) {
    durable = false;
    CloseWriter();
    if (!StillOurs()) {
        Release();
        return std::string();
    }
    for (const std::string& name : names) {
        if (platform::FileRenameLocked(lock_, path_, name, false)) {
            path_ = name;
            Release();
            durable = Note(platform::FlushFolder(FolderOf(name)));
            return path_;
        }
    }
    Release();
    return path_;
}

bool PartialFile::Remove(std::string& reason) {
    // Nothing of the file is kept, so what its writer's close says does not matter.
    CloseWriter();
    // Another file under the partial name is not ours to remove.
    if (Held() && !StillOurs()) {
        Release();
        return true;
    }
    // Where the lock shares no delete it is let go before the file is removed (another run
    // that takes the name in between holds it the same way, so its file is not removed).
    // Renames go through the lock, which is held until the file has its final name, so no
    // other run can take it and empty it in between.
    if (platform::UnlockBeforeDelete()) Release();
    const platform::FileStatus deleted = platform::FileDelete(path_);
    if (!deleted) reason = platform::SystemErrorText(deleted.error);
    Release();
    return deleted || !platform::FileExists(path_);
}

void PartialFile::Release() {
    // Whatever a close gives, the handle is gone and is not closed again.
    const auto close = [this](platform::FileHandle& handle) {
        if (!platform::IsValid(handle)) return;
        const platform::FileStatus closed = platform::FileClose(handle);
        if (!closed && releaseError_.empty())
            releaseError_ = platform::SystemErrorText(closed.error);
        handle = platform::kInvalidFile;
    };
    close(writer_);
    close(lock_);
}

}  // namespace corvane::engine
