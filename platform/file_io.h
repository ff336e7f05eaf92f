#pragma once
// 64-bit file routines with handles: > 0 is valid, -1 is a failed open or the closed state.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/platform_api.h"

namespace corvane::platform {

using FileHandle = std::int64_t;
constexpr FileHandle kInvalidFile = -1;
inline bool IsValid(FileHandle h) {
    return h > 0;
}

// Access in the low bits, sharing in the next ones. Windows enforces the sharing (no sharing
// bits given means nothing is denied); on POSIX it is advisory only.
enum FileMode : unsigned {
    kOpenRead = 0x0000,
    kOpenWrite = 0x0001,
    kOpenReadWrite = 0x0002,
    kShareExclusive = 0x0010,
    kShareDenyWrite = 0x0020,
    kShareDenyRead = 0x0030,
    kShareDenyNone = 0x0040,
};
enum SeekOrigin : int { kSeekBegin = 0, kSeekCurrent = 1, kSeekEnd = 2 };

// What a file routine gives: its value and, when it failed, the system's error with it (errno
// on POSIX, a GetLastError code on Windows; 0 when nothing failed). The error travels with the
// result, so a failure met on one thread is told in its own words on another. The value
// converts as the routine's plain result.
template <typename T>
struct FileResult {
    T value{};
    int error = 0;
    operator T() const { return value; }  // NOLINT: the plain result, as before
};
using FileStatus = FileResult<bool>;

// Only regular files are opened or created: a pipe, a device or a folder is refused without
// blocking (opening a pipe that has no writer would wait for one for ever).

// Creates the file empty (replacing one that exists), open for reading and writing.
CORVANE_PLATFORM_API FileResult<FileHandle> FileCreate(const std::string& path,
                                                       unsigned mode = kOpenReadWrite |
                                                                       kShareExclusive);
CORVANE_PLATFORM_API FileResult<FileHandle> FileOpen(const std::string& path, unsigned mode);
// Bytes read or written, -1 on failure; a failure after some bytes moved gives those bytes with
// the error that stopped the rest.
CORVANE_PLATFORM_API FileResult<std::int32_t> FileRead(FileHandle h, void* buffer,
                                                       std::int32_t count);
CORVANE_PLATFORM_API FileResult<std::int32_t> FileWrite(FileHandle h, const void* buffer,
                                                        std::int32_t count);
// The new offset from the start of the file, -1 on failure.
CORVANE_PLATFORM_API FileResult<std::int64_t> FileSeek(FileHandle h, std::int64_t offset,
                                                       SeekOrigin origin);
// False when the close reports an error (a delayed write error on a network share).
CORVANE_PLATFORM_API FileStatus FileClose(FileHandle h);
// Writes the file's data through to its device; false when that fails.
CORVANE_PLATFORM_API FileStatus FileFlush(FileHandle h);
// The system's words for an error code (errno on POSIX, a GetLastError code on Windows).
CORVANE_PLATFORM_API std::string SystemErrorText(int code);
// True when the error says the file would grow past what its file system (or the process's
// file size limit) allows: EFBIG on POSIX, ERROR_FILE_TOO_LARGE on Windows.
CORVANE_PLATFORM_API bool IsFileTooLarge(int code);
// For a program's start-up: a write past the process's file size limit fails with EFBIG like
// any other failure, instead of ending the program by a signal (POSIX's SIGXFSZ). Nothing to do
// on Windows.
CORVANE_PLATFORM_API void TreatFileSizeLimitAsError();

// Opens `path` for reading and writing with an exclusive lock held as long as the handle stays
// open: another holder, in this process or another, is refused until then. The file is created
// when missing (a final symbolic link is not followed) and emptied once the lock is held, so a
// refused caller changes nothing; with `empty` false an existing file keeps its bytes.
// kInvalidFile when it cannot be had; `busy` tells that another holder has it. On Windows the lock
// is the share mode: it lets others read the file but refuses every other writer, rename and delete
// until every handle on it is closed.
CORVANE_PLATFORM_API FileResult<FileHandle> FileCreateLocked(const std::string& path, bool& busy,
                                                             bool empty = true);
// True when another holder has `path` under FileCreateLocked's lock now. Changes nothing: a
// missing file is not created, an existing one neither emptied nor kept locked.
CORVANE_PLATFORM_API bool FileLockHeld(const std::string& path);
// Another handle for reading or writing the file that `lock` (from FileCreateLocked on `path`)
// holds, positioned at offset 0; close it like any handle. It is never a new open by name
// (another file may have taken the name meanwhile). On Linux it is a new open of the held file
// itself (its /proc/self/fd entry) with the access asked and its own offset; on Windows (where
// the lock refuses every second open) and without /proc a duplicate of `lock`, sharing one file
// offset with it: seek before reading or writing when more than one is in use.
CORVANE_PLATFORM_API FileResult<FileHandle> FileReopenLocked(FileHandle lock,
                                                             const std::string& path,
                                                             unsigned mode);
// True when `path` names the very file that `lock` holds (the same device and file number): no
// other file has been put under its name.
CORVANE_PLATFORM_API bool FileHeldUnder(FileHandle lock, const std::string& path);
// A name that opens the very file `held` is open on, whatever `path` holds now: on Linux its
// /proc/self/fd entry; `path` itself where there is none (Windows, no /proc), and then a
// reader checks FileHeldUnder after it has opened the name.
CORVANE_PLATFORM_API std::string HeldFileName(FileHandle held, const std::string& path);
// Where the file `held` is open on now has its name, when another program renamed it: a path
// that FileHeldUnder confirms; empty when that cannot be told or the file has no name any more.
CORVANE_PLATFORM_API std::string HeldFilePath(FileHandle held);
// Puts `from` in place under the name `to`, replacing a file there in one step.
CORVANE_PLATFORM_API FileStatus FileRename(const std::string& from, const std::string& to);
// The same for the file that `lock` (from FileCreateLocked on `from`) holds, which stays held
// under its new name until `lock` is closed: no other holder can take the file between the
// last write and the rename. Other handles on the file must be closed first. With `replace`
// false a file already named `to` is never replaced: the rename fails instead, in one step.
CORVANE_PLATFORM_API FileStatus FileRenameLocked(FileHandle lock, const std::string& from,
                                                 const std::string& to, bool replace = true);
CORVANE_PLATFORM_API FileStatus FileDelete(const std::string& path);
// Makes the folder's entries (a rename into it) durable on its device. On Windows FileRename
// already writes through, so this only tells that the folder exists.
CORVANE_PLATFORM_API FileStatus FlushFolder(const std::string& path);

CORVANE_PLATFORM_API bool FileExists(const std::string& path);  // a file, not a folder
CORVANE_PLATFORM_API bool RegularFileExists(
    const std::string& path);  // a regular file (not a pipe or a device)
// True when the caller may write the existing file `path`: false for a file marked read-only
// (on POSIX one that nobody may write, which a privileged caller could still write).
CORVANE_PLATFORM_API FileStatus FileWritable(const std::string& path);
CORVANE_PLATFORM_API bool DirectoryExists(const std::string& path);  // a folder
// Makes one folder; its parent must exist. False when it cannot be made.
CORVANE_PLATFORM_API FileStatus CreateDir(const std::string& path);
// Full 64-bit length of the file that `path` names literally; 0 for a folder or a missing path.
CORVANE_PLATFORM_API std::int64_t QueryFileSize(const std::string& path);
// Milliseconds since the file `path` was last modified, by the system's clock; -1 when it
// cannot be told (and 0 for a time in the future).
CORVANE_PLATFORM_API std::int64_t FileAgeMs(const std::string& path);
// True when both paths name the same existing file (also through links).
CORVANE_PLATFORM_API bool SameFile(const std::string& a, const std::string& b);
// What SameFile compares, for one path (device and inode; volume serial and file index on
// Windows), links followed: one look at the file, so a list can be sorted or hashed by it.
// Empty when the path names nothing that can be looked at.
struct FileKey {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool operator==(const FileKey&) const = default;
};
CORVANE_PLATFORM_API std::optional<FileKey> FileKeyOf(const std::string& path);

}  // namespace corvane::platform
