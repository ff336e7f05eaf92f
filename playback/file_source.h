#pragma once
// A recording file opened for reading: the library's only contact with the OS's file calls,
// one implementation per OS (file_source_posix.cpp, file_source_win.cpp).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "playback/pack_reader.h"

namespace corvane::playback {

// Why an open failed: the path names no regular file, or the system refused it (its error
// code: errno, or GetLastError on Windows).
struct OpenFailure {
    bool notRegular = false;
    int systemError = 0;
};

class FileSource final : public ByteSource {
  public:
    // Opens `path` (UTF-8 on every OS) for reading. Only a regular file is kept: a folder, a
    // FIFO or pipe, a device is refused, and the open itself never waits for one of them.
    // A file that another program is still writing, or removes, can be opened and read.
    // Null when the path names no regular file that can be read; then `failure` (when given)
    // tells why.
    static std::unique_ptr<FileSource> Open(const std::string& path,
                                            OpenFailure* failure = nullptr);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    // The size at the open.
    std::uint64_t Size() const { return size_; }
    // Reads up to n bytes at offset, from any thread (no shared file position); a short count
    // is not the end, 0 is.
    long Read(std::uint64_t offset, std::uint8_t* dst, std::size_t n) override;
    // The system's error code of the first read that failed (errno, or GetLastError on
    // Windows), 0 while none has: a caller that read on past a failure (a recording's facts
    // are gathered that way) tells the failure from what the file holds.
    int ReadError() const { return readError_.load(); }

  private:
#if defined(_WIN32)
    using Native = void*;  // a HANDLE
#else
    using Native = int;  // a file descriptor
#endif
    FileSource(Native file, std::uint64_t size) : file_(file), size_(size) {}
    // Notes a failed read's error (the first one stays) and gives the failed count.
    long Failed(int error) {
        int none = 0;
        readError_.compare_exchange_strong(none, error);
        return -1;
    }

    Native file_;
    std::uint64_t size_;
    std::atomic<int> readError_{0};
};

}  // namespace corvane::playback
