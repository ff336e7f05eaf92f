// File routines over POSIX descriptors. The handle is the descriptor itself; descriptor 0 is
// never handed out (it would read as invalid), all offsets are 64-bit, and descriptors do not
// leak into child processes. Share modes are honoured where the OS enforces them; POSIX has no
// mandatory sharing, so here they are accepted and ignored (advisory only).
#include "platform/file_io.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/file_faults.h"

namespace corvane::platform {
namespace {

static_assert(sizeof(off_t) == 8, "file offsets must be 64-bit");

thread_local int lastError = 0;

// Notes errno for LastFileError and passes `result` through.
template <typename T>
T Failed(T result, int error = errno) {
    lastError = error;
    return result;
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

int OpenRetry(const char* path, int flags, mode_t perms = 0) {
    int fd;
    do {
        fd = open(path, flags | O_CLOEXEC | O_LARGEFILE, perms);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) lastError = errno;
    return fd;
}

// Opens without waiting (a pipe with no writer would block an ordinary open for ever), keeps
// the descriptor only for a regular file, and then makes it blocking again for ordinary I/O.
int OpenRegular(const char* path, int flags, mode_t perms = 0) {
    int fd = OpenRetry(path, flags | O_NONBLOCK, perms);
    if (fd < 0) return -1;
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
    return fd;
}

// An exclusive lock on the whole file, owned by the open file description: it holds against
// other opens in this process too, and goes with the last descriptor of that open.
bool LockWhole(int fd, bool& busy) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
    if (errno == EAGAIN || errno == EACCES) {
        busy = true;
        return Failed(false);
    }
    if (errno != EINVAL && errno != ENOLCK) return Failed(false);
    // A file system without record locks: a whole-file lock of the older kind instead.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EWOULDBLOCK) busy = true;
    return Failed(false);
}

// The test seam's answer for this call: true when it is to fail, with errno's value noted.
bool Faulted() {
    switch (NextFileFault()) {
        case FileFault::IoError:
            lastError = errno = EIO;
            return true;
        case FileFault::NoSpace:
            lastError = errno = ENOSPC;
            return true;
        default:
            return false;
    }
}

}  // namespace

FileHandle FileCreate(const std::string& path, unsigned /*mode*/) {
    // Not a pipe or a device: their "truncate" would do nothing, and a write could block.
    struct stat st;
    if (!path.empty() && stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return Failed(kInvalidFile, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    return FromFd(OpenRegular(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666));
}

FileHandle FileCreateLocked(const std::string& path, bool& busy) {
    busy = false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = OpenRegular(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, 0666);
        if (fd < 0) return kInvalidFile;
        if (!LockWhole(fd, busy)) {
            const int error = lastError;
            close(fd);
            return Failed(kInvalidFile, error);
        }
        // The holder before us may have renamed the file away just before it let go: then the
        // lock is on a file that no longer has this name, and the name needs a new file.
        struct stat held, named;
        if (fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            if (ftruncate(fd, 0) != 0) {
                const int error = errno;
                close(fd);
                return Failed(kInvalidFile, error);
            }
            return FromFd(fd);
        }
        close(fd);
    }
    return Failed(kInvalidFile, EAGAIN);
}

bool FileLockHeld(const std::string& path) {
    // Read-only and without creating: a test of the lock, not a take. A read-only descriptor
    // cannot set a write lock, but it can ask whether one would be granted.
    const int fd = OpenRegular(path.c_str(), O_RDONLY | O_NOFOLLOW);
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

FileHandle FileOpen(const std::string& path, unsigned mode) {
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
            return kInvalidFile;
    }
    return FromFd(OpenRegular(path.c_str(), flags));
}

FileHandle FileReopenLocked(FileHandle /*lock*/, const std::string& path, unsigned mode) {
    // The lock belongs to its own open file description, so a second open is not refused.
    return FileOpen(path, mode);
}

namespace {

// Moves bytes until the count is met, the file ends or an error comes, as a caller of a file
// read or write expects; `op` is read or write.
template <typename Byte, typename Op>
std::int32_t Transfer(FileHandle h, Byte* buffer, std::int32_t count, Op op) {
    int fd;
    if (!ToFd(h, fd) || count < 0 || (buffer == nullptr && count > 0)) return -1;
    std::int32_t total = 0;
    while (total < count) {
        ssize_t n = op(fd, buffer + total, static_cast<size_t>(count - total));
        if (n < 0) {
            if (errno == EINTR) continue;
            lastError = errno;
            return total > 0 ? total : -1;
        }
        if (n == 0) break;
        total += static_cast<std::int32_t>(n);
    }
    return total;
}

}  // namespace

std::int32_t FileRead(FileHandle h, void* buffer, std::int32_t count) {
    return Transfer(h, static_cast<char*>(buffer), count, ::read);
}

std::int32_t FileWrite(FileHandle h, const void* buffer, std::int32_t count) {
    if (Faulted()) return -1;
    return Transfer(h, static_cast<const char*>(buffer), count, ::write);
}

std::int64_t FileSeek(FileHandle h, std::int64_t offset, SeekOrigin origin) {
    int fd;
    if (!ToFd(h, fd)) return -1;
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
            return -1;
    }
    off_t result = lseek(fd, static_cast<off_t>(offset), whence);
    return result < 0 ? Failed(-1) : static_cast<std::int64_t>(result);
}

bool FileClose(FileHandle h) {
    int fd;
    if (!ToFd(h, fd)) return false;
    const bool faulted = Faulted();
    // The descriptor is gone whatever close says, so it is never retried (not even on EINTR).
    if (close(fd) != 0) return Failed(false);
    return !faulted;
}

bool FileFlush(FileHandle h) {
    int fd;
    if (!ToFd(h, fd)) return Failed(false, EBADF);
    if (Faulted()) return false;
    return fsync(fd) == 0 || Failed(false);
}

std::string LastFileError() {
    return lastError != 0 ? SystemErrorText(lastError) : std::string();
}

std::string SystemErrorText(int code) {
    return std::strerror(code);
}

bool FileRename(const std::string& from, const std::string& to) {
    if (Faulted()) return false;
    return rename(from.c_str(), to.c_str()) == 0 || Failed(false);
}

bool FileRenameLocked(FileHandle /*lock*/, const std::string& from, const std::string& to,
                      bool replace) {
    // The lock belongs to the open file, not to its name: it goes along with the rename.
    if (replace) return FileRename(from, to);
    if (Faulted()) return false;
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return Failed(false);
    // A file system that cannot refuse in the rename itself: a second name, then the first one
    // goes; link refuses an existing name.
    if (link(from.c_str(), to.c_str()) != 0) return Failed(false);
    if (unlink(from.c_str()) != 0) {
        const int error = errno;
        unlink(to.c_str());
        return Failed(false, error);
    }
    return true;
}

bool FileDelete(const std::string& path) {
    if (Faulted()) return false;
    return unlink(path.c_str()) == 0 || Failed(false);
}

bool FlushFolder(const std::string& path) {
    if (Faulted()) return false;
    const int fd = OpenRetry(path.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    // Some file systems cannot flush a folder and say so; that is no failure of the data.
    const bool flushed = fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP || Failed(false);
    close(fd);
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

bool FileWritable(const std::string& path) {
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0) return Failed(false);
    // The owner may write anything; a file that nobody may write was made read-only on purpose.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return Failed(false, EACCES);
    return access(path.c_str(), W_OK) == 0 || Failed(false);
}

bool DirectoryExists(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDir(const std::string& path) {
    // The reason is kept for LastFileError, as the Windows form does.
    return !path.empty() && (mkdir(path.c_str(), 0777) == 0 || Failed(false));
}

std::int64_t QueryFileSize(const std::string& path) {
    // stat takes the name literally: '*' and '?' in it are plain characters.
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return static_cast<std::int64_t>(st.st_size);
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
