#pragma once
// Splits the body of a recording into frames, reading it once in large blocks through one
// buffer. A frame is one pack: the pack header and every unit after it up to the next pack
// header (a program end code stays with the pack before it). A pack longer than
// kMaxFrameBytes is handed out in pieces at unit boundaries. Bytes that are not part of a
// pack (garbage, a unit cut off by the end of the file) are skipped, and reading resyncs on
// the next valid pack start.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane::playback {

class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Reads up to n bytes at offset; returns the count, 0 at the end, -1 on error.
    virtual long Read(std::uint64_t offset, std::uint8_t* dst, std::size_t n) = 0;
};

class FdSource final : public ByteSource {
  public:
    explicit FdSource(int fd) : fd_(fd) {}
    long Read(std::uint64_t offset, std::uint8_t* dst, std::size_t n) override;

  private:
    int fd_;
};

class MemorySource final : public ByteSource {
  public:
    MemorySource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    long Read(std::uint64_t offset, std::uint8_t* dst, std::size_t n) override;

  private:
    const std::uint8_t* data_;
    std::size_t size_;
};

struct Frame {
    std::uint8_t* data = nullptr;  // inside the reader's buffer, valid until the next call
    std::size_t size = 0;
    std::uint64_t offset = 0;  // file offset of the first byte
    bool startsWithPack = false;
};

class PackReader {
  public:
    static constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
    static constexpr std::size_t kMaxFrameBytes = std::size_t{1} << 20;

    // Reads [begin, end) of the source.
    PackReader(ByteSource& source, std::uint64_t begin, std::uint64_t end,
               std::size_t blockBytes = kBlockBytes);

    enum class Result { kFrame, kEnd, kReadError };
    Result Next(Frame& frame);

    std::uint64_t SkippedBytes() const { return skipped_; }

  private:
    enum class Fill { kOk, kEof, kError };
    // Makes at least `need` bytes from buffer position `from` available, moving the bytes
    // from `keep` on to the front of the buffer when the block must be refilled.
    Fill Ensure(std::size_t& keep, std::size_t from, std::size_t need);
    void Skip(std::size_t n);

    ByteSource& source_;
    std::uint64_t fileEnd_;
    std::uint64_t readPos_;  // file offset of buffer end
    std::vector<std::uint8_t> buffer_;
    std::size_t blockBytes_;
    std::size_t pos_ = 0;  // cursor in buffer
    std::size_t end_ = 0;  // valid bytes in buffer
    bool inPack_ = false;  // the cursor is inside a pack that was cut into pieces
    bool error_ = false;
    std::uint64_t skipped_ = 0;
};

}  // namespace corvane::playback
