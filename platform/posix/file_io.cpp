// File routines over POSIX descriptors. The handle is the descriptor itself; descriptor 0 is
// never handed out (it would read as invalid), all offsets are 64-bit, and descriptors do not
// leak into child processes. Share modes are honoured where the OS enforces them; POSIX has no
// mandatory sharing, so here they are accepted and ignored (advisory only).
#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace corvane::platform {
namespace {

static_assert(sizeof(off_t) == 8, "file offsets must be 64-bit");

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
    return fd;
}

}  // namespace

FileHandle FileCreate(const std::string& path, unsigned /*mode*/) {
    return FromFd(OpenRetry(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666));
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
    int fd = OpenRetry(path.c_str(), flags);
    if (fd < 0) return kInvalidFile;
    // A folder opens for reading on POSIX but is not a file to read or write.
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return kInvalidFile;
    }
    return FromFd(fd);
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
    return result < 0 ? -1 : static_cast<std::int64_t>(result);
}

void FileClose(FileHandle h) {
    int fd;
    if (ToFd(h, fd)) close(fd);
}

bool FileExists(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDir(const std::string& path) {
    return !path.empty() && mkdir(path.c_str(), 0777) == 0;
}

std::int64_t QueryFileSize(const std::string& path) {
    // stat takes the name literally: '*' and '?' in it are plain characters.
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return static_cast<std::int64_t>(st.st_size);
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (a.empty() || b.empty() || stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace corvane::platform
