#pragma once
// Splits the body of a recording into frames, reading it once in large blocks through one
// buffer. A frame is one pack: the pack header and every unit after it up to the next pack
// header (a program end code stays with the pack before it). A pack longer than
// kMaxFrameBytes is handed out in pieces at unit boundaries. Bytes that are not part of a
// pack (garbage, a unit cut off by the end of the file) are skipped, and reading resyncs on
// the next valid pack start. A stop request is checked before every block read, so a reader
// searching a long stretch without packs (zeros, garbage, a sparse hole) gives up within one
// block of it.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace corvane::playback {

struct Unit;
enum class Parse;

class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Reads up to n bytes at offset; returns the count, 0 at the end, -1 on error.
    virtual long Read(std::uint64_t offset, std::uint8_t* dst, std::size_t n) = 0;
};

class MemorySource final : public ByteSource {
  public:
    MemorySource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    long Read(std::uint64_t offset, std::uint8_t* dst, std::size_t n) override;

  private:
    const std::uint8_t* data_;
    std::size_t size_;
};

// A reader's memory, kept by its owner so that one replay after another reuses it. It is not
// zeroed, and it grows only when a reader needs more; its contents do not outlive a reader.
class ReadBuffer {
  public:
    std::uint8_t* Reserve(std::size_t bytes);
    std::size_t Capacity() const { return capacity_; }

  private:
    std::unique_ptr<std::uint8_t[]> data_;
    std::size_t capacity_ = 0;
};

struct Frame {
    std::uint8_t* data = nullptr;  // inside the reader's buffer, valid until the next call
    std::size_t size = 0;
    std::uint64_t offset = 0;  // file offset of the first byte
    bool startsWithPack = false;
};

class PackReader {
  public:
    // What one read asks for. Bytes still unread are moved to the front before each block, so
    // that ordinary streams use two blocks of the buffer; only a long pack uses more.
    static constexpr std::size_t kBlockBytes = std::size_t{256} << 10;
    static constexpr std::size_t kMaxFrameBytes = std::size_t{1} << 20;

    // Reads [begin, end) of the source, in `buffer` when given (else in its own). When `stop`
    // is given and becomes true, no further block is read and Next returns kStopped.
    PackReader(ByteSource& source, std::uint64_t begin, std::uint64_t end,
               const std::atomic<bool>* stop, std::size_t blockBytes = kBlockBytes,
               ReadBuffer* buffer = nullptr);

    enum class Result { kFrame, kEnd, kReadError, kStopped };
    Result Next(Frame& frame);

    std::uint64_t SkippedBytes() const { return skipped_; }
    // The file offset just past the bytes handed out in frames or skipped so far. At kEnd it
    // is where the file ended: `end`, or less when the file became shorter while being read.
    std::uint64_t Position() const { return readPos_ - (end_ - pos_); }
    // Also stores Position() there at every call of Next and before every block read, for
    // another thread to watch; a frame counts once the next call of Next asks for more.
    void PublishPositionTo(std::atomic<std::uint64_t>* position) { position_ = position; }

  private:
    enum class Fill { kOk, kEof, kError, kStopped };
    // Makes at least `need` bytes from buffer position `from` available, moving the bytes
    // from `keep` on to the front of the buffer when the block must be refilled.
    Fill Ensure(std::size_t& keep, std::size_t from, std::size_t need);
    Result Advance(Frame& frame);
    // The one place a failed fill becomes the reader's result; nothing for kOk and kEof.
    static std::optional<Result> FailureOf(Fill fill);
    // Moves the cursor to the next valid pack start; a result when there is none to read.
    std::optional<Result> SeekPackStart();
    void SkipToNextPackCode();
    // Gathers units from `start` on into `len` until the pack ends, the frame is full or
    // bytes are not a unit; a result only when a read failed or was stopped.
    std::optional<Result> CollectPack(std::size_t& start, std::size_t& len, bool& startsWithPack);
    // Parses the unit at start + len and makes all of it available; kEof when no byte is
    // left there, kNeedMore in `parse` when the file ends inside the unit.
    Fill ReadUnit(std::size_t& start, std::size_t len, Unit& unit, Parse& parse);
    void Skip(std::size_t n);
    void Publish() {
        if (position_ != nullptr) position_->store(Position(), std::memory_order_relaxed);
    }

    ByteSource& source_;
    const std::atomic<bool>* stop_;
    std::atomic<std::uint64_t>* position_ = nullptr;
    std::uint64_t fileEnd_;
    std::uint64_t readPos_;  // file offset of buffer end
    ReadBuffer ownBuffer_;
    std::size_t blockBytes_;
    std::size_t size_;  // usable bytes of the buffer
    std::uint8_t* buffer_;
    std::size_t pos_ = 0;  // cursor in buffer
    std::size_t end_ = 0;  // valid bytes in buffer
    bool inPack_ = false;  // the cursor is inside a pack that was cut into pieces
    bool error_ = false;
    std::uint64_t skipped_ = 0;
};

}  // namespace corvane::playback
