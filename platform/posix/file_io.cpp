// File routines over POSIX descriptors. The handle is the descriptor itself; descriptor 0 is
// never handed out (it would read as invalid), all offsets are 64-bit, and descriptors do not
// leak into child processes. Share modes are honoured where the OS enforces them; POSIX has no
// mandatory sharing, so here they are accepted and ignored (advisory only).
#include "platform/file_io.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/file_faults.h"

namespace corvane::platform {
namespace {

static_assert(sizeof(off_t) == 8, "file offsets must be 64-bit");

// `result` with the error that made it.
template <typename T>
FileResult<T> Failed(T result, int error = errno) {
    return {result, error != 0 ? error : EIO};
}

FileStatus Succeeded() {
    return {true, 0};
}

bool ToFd(FileHandle h, int& fd) {
    if (h <= 0 || h > INT_MAX) return false;
    fd = static_cast<int>(h);
    return true;
}

FileHandle FromFd(int fd) {
    if (fd < 0) return kInvalidFile;
    if (fd == 0) {
        // Only when standard input was closed: move above 0 so the handle reads as valid.
        int moved = fcntl(fd, F_DUPFD_CLOEXEC, 1);
        close(fd);
        if (moved < 0) return kInvalidFile;
        fd = moved;
    }
    return fd;
}

FileResult<int> OpenRetry(const char* path, int flags, mode_t perms = 0) {
    int fd;
    do {
        fd = open(path, flags | O_CLOEXEC | O_LARGEFILE, perms);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return Failed(-1);
    return {fd, 0};
}

// Opens without waiting (a pipe with no writer would block an ordinary open for ever), keeps
// the descriptor only for a regular file, and then makes it blocking again for ordinary I/O.
FileResult<int> OpenRegular(const char* path, int flags, mode_t perms = 0) {
    const FileResult<int> opened = OpenRetry(path, flags | O_NONBLOCK, perms);
    if (opened.value < 0) return opened;
    const int fd = opened.value;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        close(fd);
        return Failed(-1, error);
    }
    const int status = fcntl(fd, F_GETFL);
    if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0) {
        const int error = errno;
        close(fd);
        return Failed(-1, error);
    }
    return {fd, 0};
}

FileResult<FileHandle> HandleOf(const FileResult<int>& opened) {
    if (opened.value < 0) return Failed(kInvalidFile, opened.error);
    const FileHandle h = FromFd(opened.value);
    return IsValid(h) ? FileResult<FileHandle>{h, 0} : Failed(kInvalidFile);
}

// An exclusive lock on the whole file, owned by the open file description: it holds against
// other opens in this process too, and goes with the last descriptor of that open.
FileStatus LockWhole(int fd, bool& busy) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return Succeeded();
    if (errno == EAGAIN || errno == EACCES) {
        busy = true;
        return Failed(false);
    }
    if (errno != EINVAL && errno != ENOLCK) return Failed(false);
    // A file system without record locks: a whole-file lock of the older kind instead.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return Succeeded();
    if (errno == EWOULDBLOCK) busy = true;
    return Failed(false);
}

// The test seam's answer for this call: the error it is to fail with, 0 for none.
int Faulted(FileCall call = FileCall::Change) {
    return NextFileFaultError(call);
}

// The held descriptor's own entry in /proc: opens the very file it is open on.
std::string SelfEntry(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

bool SameIdentity(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

FileResult<FileHandle> FileCreate(const std::string& path, unsigned /*mode*/) {
    // Not a pipe or a device: their "truncate" would do nothing, and a write could block.
    struct stat st;
    if (!path.empty() && stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return Failed(kInvalidFile, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    return HandleOf(OpenRegular(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666));
}

FileResult<FileHandle> FileCreateLocked(const std::string& path, bool& busy, bool empty) {
    busy = false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const FileResult<int> opened =
            OpenRegular(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, 0666);
        if (opened.value < 0) return Failed(kInvalidFile, opened.error);
        const int fd = opened.value;
        if (const FileStatus locked = LockWhole(fd, busy); !locked) {
            close(fd);
            return Failed(kInvalidFile, locked.error);
        }
        // The holder before us may have renamed the file away just before it let go: then the
        // lock is on a file that no longer has this name, and the name needs a new file.
        struct stat held, named;
        if (fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && SameIdentity(held, named)) {
            if (empty && ftruncate(fd, 0) != 0) {
                const int error = errno;
                close(fd);
                return Failed(kInvalidFile, error);
            }
            return HandleOf({fd, 0});
        }
        close(fd);
    }
    return Failed(kInvalidFile, EAGAIN);
}

bool FileLockHeld(const std::string& path) {
    // Read-only and without creating: a test of the lock, not a take. A read-only descriptor
    // cannot set a write lock, but it can ask whether one would be granted.
    const int fd = OpenRegular(path.c_str(), O_RDONLY | O_NOFOLLOW).value;
    if (fd < 0) return false;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    bool held = false;
    if (fcntl(fd, F_OFD_GETLK, &probe) == 0) {
        held = probe.l_type != F_UNLCK;
    }
    // Without record locks the holder took a whole-file lock of the older kind.
    if (!held && flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) held = true;
    close(fd);  // lets go of a lock the probe took
    return held;
}

FileResult<FileHandle> FileOpen(const std::string& path, unsigned mode) {
    int flags;
    switch (mode & 0x0F) {
        case kOpenRead:
            flags = O_RDONLY;
            break;
        case kOpenWrite:
            flags = O_WRONLY;
            break;
        case kOpenReadWrite:
            flags = O_RDWR;
            break;
        default:
            return Failed(kInvalidFile, EINVAL);
    }
    return HandleOf(OpenRegular(path.c_str(), flags));
}

FileResult<FileHandle> FileReopenLocked(FileHandle lock, const std::string& /*path*/,
                                        unsigned mode) {
    // Never an open by name: whatever a name holds now, the handle is on the run's own file.
    // The held descriptor's own entry in /proc opens that very file again, with the access
    // asked and an offset of its own; without /proc, a duplicate of the held descriptor. Either
    // way closing it leaves the lock alone.
    int fd;
    if (!ToFd(lock, fd)) return Failed(kInvalidFile, EBADF);
    const int access = (mode & 0x0F) == kOpenRead    ? O_RDONLY
                       : (mode & 0x0F) == kOpenWrite ? O_WRONLY
                                                     : O_RDWR;
    const std::string self = SelfEntry(fd);
    const FileResult<int> reopened = OpenRetry(self.c_str(), access);
    if (reopened.value >= 0) return HandleOf(reopened);
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 1);
    if (copy < 0) return Failed(kInvalidFile);
    if (lseek(copy, 0, SEEK_SET) < 0) {
        const int error = errno;
        close(copy);
        return Failed(kInvalidFile, error);
    }
    return {copy, 0};
}

bool FileHeldUnder(FileHandle lock, const std::string& path) {
    int fd;
    struct stat held, named;
    return ToFd(lock, fd) && !path.empty() && fstat(fd, &held) == 0 &&
           lstat(path.c_str(), &named) == 0 && SameIdentity(held, named);
}

std::string HeldFileName(FileHandle held, const std::string& path) {
    int fd;
    struct stat a, b;
    if (!ToFd(held, fd) || fstat(fd, &a) != 0) return path;
    const std::string self = SelfEntry(fd);
    return stat(self.c_str(), &b) == 0 && SameIdentity(a, b) ? self : path;
}

std::string HeldFilePath(FileHandle held) {
    int fd;
    if (!ToFd(held, fd)) return std::string();
    std::string target(4096, '\0');
    const ssize_t n = readlink(SelfEntry(fd).c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return std::string();
    target.resize(static_cast<std::size_t>(n));
    // A removed file's entry reads "PATH (deleted)", which is no name of it.
    return FileHeldUnder(held, target) ? target : std::string();
}

namespace {

// Moves bytes until the count is met, the file ends or an error comes, as a caller of a file
// read or write expects; `op` is read or write.
template <typename Byte, typename Op>
FileResult<std::int32_t> Transfer(FileHandle h, Byte* buffer, std::int32_t count, Op op) {
    int fd;
    if (!ToFd(h, fd)) return Failed(-1, EBADF);
    if (count < 0 || (buffer == nullptr && count > 0)) return Failed(-1, EINVAL);
    std::int32_t total = 0;
    while (total < count) {
        ssize_t n = op(fd, buffer + total, static_cast<size_t>(count - total));
        if (n < 0) {
            if (errno == EINTR) continue;
            return Failed(total > 0 ? total : -1);
        }
        if (n == 0) break;
        total += static_cast<std::int32_t>(n);
    }
    return {total, 0};
}

}  // namespace

FileResult<std::int32_t> FileRead(FileHandle h, void* buffer, std::int32_t count) {
    if (const int error = Faulted(FileCall::Read)) return Failed(-1, error);
    return Transfer(h, static_cast<char*>(buffer), count, ::read);
}

FileResult<std::int32_t> FileWrite(FileHandle h, const void* buffer, std::int32_t count) {
    if (const int error = Faulted()) return Failed(-1, error);
    return Transfer(h, static_cast<const char*>(buffer), count, ::write);
}

FileResult<std::int64_t> FileSeek(FileHandle h, std::int64_t offset, SeekOrigin origin) {
    int fd;
    if (!ToFd(h, fd)) return Failed(std::int64_t{-1}, EBADF);
    int whence;
    switch (origin) {
        case kSeekBegin:
            whence = SEEK_SET;
            break;
        case kSeekCurrent:
            whence = SEEK_CUR;
            break;
        case kSeekEnd:
            whence = SEEK_END;
            break;
        default:
            return Failed(std::int64_t{-1}, EINVAL);
    }
    off_t result = lseek(fd, static_cast<off_t>(offset), whence);
    if (result < 0) return Failed(std::int64_t{-1});
    return {static_cast<std::int64_t>(result), 0};
}

FileStatus FileClose(FileHandle h) {
    int fd;
    if (!ToFd(h, fd)) return Failed(false, EBADF);
    const int faulted = Faulted();
    // The descriptor is gone whatever close says, so it is never retried (not even on EINTR).
    if (close(fd) != 0) return Failed(false);
    return faulted != 0 ? Failed(false, faulted) : Succeeded();
}

FileStatus FileFlush(FileHandle h) {
    int fd;
    if (!ToFd(h, fd)) return Failed(false, EBADF);
    if (const int error = Faulted()) return Failed(false, error);
    return fsync(fd) == 0 ? Succeeded() : Failed(false);
}

std::string SystemErrorText(int code) {
    return std::strerror(code);
}

bool IsFileTooLarge(int code) {
    return code == EFBIG;
}

void TreatFileSizeLimitAsError() {
    signal(SIGXFSZ, SIG_IGN);
}

FileStatus FileRename(const std::string& from, const std::string& to) {
    if (const int error = Faulted()) return Failed(false, error);
    return rename(from.c_str(), to.c_str()) == 0 ? Succeeded() : Failed(false);
}

FileStatus FileRenameLocked(FileHandle lock, const std::string& from, const std::string& to,
                            bool replace) {
    // The lock belongs to the open file, not to its name: it goes along with the rename. The
    // name is renamed only while it still holds the locked file: a program that renames files
    // in the folder may have put another file under it.
    if (!FileHeldUnder(lock, from)) return Failed(false, ESTALE);
    if (replace) return FileRename(from, to);
    if (const int error = Faulted()) return Failed(false, error);
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return Succeeded();
    if (errno != EINVAL && errno != ENOSYS) return Failed(false);
    // A file system that cannot refuse in the rename itself: a second name, then the first one
    // goes; link refuses an existing name.
    if (link(from.c_str(), to.c_str()) != 0) return Failed(false);
    if (unlink(from.c_str()) != 0) {
        const int error = errno;
        unlink(to.c_str());
        return Failed(false, error);
    }
    return Succeeded();
}

FileStatus FileDelete(const std::string& path) {
    if (const int error = Faulted()) return Failed(false, error);
    return unlink(path.c_str()) == 0 ? Succeeded() : Failed(false);
}

FileStatus FlushFolder(const std::string& path) {
    if (const int error = Faulted()) return Failed(false, error);
    const FileResult<int> opened = OpenRetry(path.c_str(), O_RDONLY | O_DIRECTORY);
    if (opened.value < 0) return Failed(false, opened.error);
    // Some file systems cannot flush a folder and say so; that is no failure of the data.
    FileStatus flushed = Succeeded();
    if (fsync(opened.value) != 0 && errno != EINVAL && errno != ENOTSUP) flushed = Failed(false);
    close(opened.value);
    return flushed;
}

bool FileExists(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool RegularFileExists(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

FileStatus FileWritable(const std::string& path) {
    struct stat st;
    if (path.empty()) return Failed(false, ENOENT);
    if (stat(path.c_str(), &st) != 0) return Failed(false);
    // The owner may write anything; a file that nobody may write was made read-only on purpose.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return Failed(false, EACCES);
    return access(path.c_str(), W_OK) == 0 ? Succeeded() : Failed(false);
}

bool DirectoryExists(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

FileStatus CreateDir(const std::string& path) {
    if (path.empty()) return Failed(false, ENOENT);
    return mkdir(path.c_str(), 0777) == 0 ? Succeeded() : Failed(false);
}

std::int64_t QueryFileSize(const std::string& path) {
    // stat takes the name literally: '*' and '?' in it are plain characters.
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return static_cast<std::int64_t>(st.st_size);
}

std::int64_t FileAgeMs(const std::string& path) {
    struct stat st;
    struct timespec now;
    if (path.empty() || stat(path.c_str(), &st) != 0 || clock_gettime(CLOCK_REALTIME, &now) != 0)
        return -1;
    const std::int64_t ms = (static_cast<std::int64_t>(now.tv_sec) - st.st_mtim.tv_sec) * 1000 +
                            (now.tv_nsec - st.st_mtim.tv_nsec) / 1'000'000;
    return ms < 0 ? 0 : ms;
}

std::optional<FileKey> FileKeyOf(const std::string& path) {
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileKey{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

bool SameFile(const std::string& a, const std::string& b) {
    const std::optional<FileKey> ka = FileKeyOf(a);
    return ka && ka == FileKeyOf(b);
}

}  // namespace corvane::platform
