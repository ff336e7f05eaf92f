#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_faults.h"
#include "playback/file_source.h"

namespace corvane::playback {

std::unique_ptr<FileSource> FileSource::Open(const std::string& path, OpenFailure* failure) {
    OpenFailure ignored;
    OpenFailure& why = failure != nullptr ? *failure : ignored;
    why = OpenFailure{};
    // Non-blocking, so that a FIFO without a writer, a device or a terminal cannot hold the
    // caller; anything but a regular file is refused, and the rest is read in blocking mode.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        why.systemError = errno;
        return nullptr;
    }
    struct stat st {};
    int flags = -1;
    if (::fstat(fd, &st) != 0 || (flags = ::fcntl(fd, F_GETFL)) < 0) {
        why.systemError = errno;
        ::close(fd);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        why.notRegular = true;
        ::close(fd);
        return nullptr;
    }
    if (::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        why.systemError = errno;
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<FileSource>(new FileSource(fd, static_cast<std::uint64_t>(st.st_size)));
}

FileSource::~FileSource() {
    ::close(file_);
}

long FileSource::Read(std::uint64_t offset, std::uint8_t* dst, std::size_t n) {
    // The program's test seam: the process's reads can be made to fail, the library's too.
    if (const int faulted = platform::NextFileFaultError(platform::FileCall::Read))
        return Failed(faulted);
    for (;;) {
        ssize_t r = ::pread(file_, dst, n, static_cast<off_t>(offset));
        if (r >= 0) return static_cast<long>(r);
        if (errno != EINTR) return Failed(errno);
    }
}

}  // namespace corvane::playback
