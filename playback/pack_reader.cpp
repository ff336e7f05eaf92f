#include "playback/pack_reader.h"

#include <algorithm>
#include <cstring>

#include "playback/program_stream.h"

namespace corvane::playback {

namespace {
// The longest unit: a packet with the largest 16-bit length.
constexpr std::size_t kMaxUnitBytes = 6 + 0xFFFF;
// Enough to check a pack header (14 + 7 stuffing) and the start code after it.
constexpr std::size_t kPackCheckBytes = 32;
}  // namespace

long MemorySource::Read(std::uint64_t offset, std::uint8_t* dst, std::size_t n) {
    if (offset >= size_) return 0;
    std::size_t count = std::min<std::size_t>(n, size_ - static_cast<std::size_t>(offset));
    std::memcpy(dst, data_ + offset, count);
    return static_cast<long>(count);
}

std::uint8_t* ReadBuffer::Reserve(std::size_t bytes) {
    if (bytes > capacity_) {
        data_.reset();  // the old block goes before the new one comes
        data_ = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
        capacity_ = bytes;
    }
    return data_.get();
}

PackReader::PackReader(ByteSource& source, std::uint64_t begin, std::uint64_t end,
                       const std::atomic<bool>* stop, std::size_t blockBytes, ReadBuffer* buffer)
    : source_(source),
      stop_(stop),
      fileEnd_(std::max(begin, end)),
      readPos_(begin),
      blockBytes_(std::max<std::size_t>(blockBytes, 64)),
      // No larger than what there is to read: small files and probes stay cheap.
      size_(static_cast<std::size_t>(std::min<std::uint64_t>(
          kMaxFrameBytes + kMaxUnitBytes + blockBytes_, fileEnd_ - begin + 64))),
      buffer_((buffer != nullptr ? *buffer : ownBuffer_).Reserve(size_)) {}

PackReader::Fill PackReader::Ensure(std::size_t& keep, std::size_t from, std::size_t need) {
    while (end_ - from < need) {
        if (error_) return Fill::kError;
        if (readPos_ >= fileEnd_) return Fill::kEof;
        if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) return Fill::kStopped;
        Publish();
        // Move what is still needed to the front once a block has been read past, or when the
        // next block would not fit: the buffer's first two blocks are reused, not the rest.
        if (keep > 0 && (end_ > blockBytes_ || size_ - end_ < blockBytes_)) {
            std::memmove(buffer_, buffer_ + keep, end_ - keep);
            end_ -= keep;
            from -= keep;
            pos_ -= std::min(pos_, keep);
            keep = 0;
        }
        std::size_t room = size_ - end_;
        if (room == 0) return Fill::kError;  // cannot happen with the frame and unit caps
        std::size_t want = static_cast<std::size_t>(
            std::min<std::uint64_t>(std::min(room, blockBytes_), fileEnd_ - readPos_));
        long n = source_.Read(readPos_, buffer_ + end_, want);
        if (n < 0) {
            error_ = true;
            return Fill::kError;
        }
        if (n == 0) {  // the file became shorter than it was
            fileEnd_ = readPos_;
            return Fill::kEof;
        }
        end_ += static_cast<std::size_t>(n);
        readPos_ += static_cast<std::uint64_t>(n);
    }
    return Fill::kOk;
}

void PackReader::Skip(std::size_t n) {
    skipped_ += n;
    pos_ += n;
}

PackReader::Result PackReader::Next(Frame& frame) {
    Publish();
    Result r = Advance(frame);
    if (r != Result::kFrame) Publish();
    return r;
}

std::optional<PackReader::Result> PackReader::FailureOf(Fill fill) {
    if (fill == Fill::kError) return Result::kReadError;
    if (fill == Fill::kStopped) return Result::kStopped;
    return std::nullopt;
}

std::optional<PackReader::Result> PackReader::SeekPackStart() {
    for (;;) {
        std::size_t keep = pos_;
        if (auto failed = FailureOf(Ensure(keep, pos_, kPackCheckBytes))) return failed;
        const std::size_t avail = end_ - pos_;
        if (avail == 0) return Result::kEnd;
        if (CheckPackStart(buffer_ + pos_, avail) == Parse::kOk) return std::nullopt;
        SkipToNextPackCode();
    }
}

// Resync: skips to the next pack start code, which the caller checks next.
void PackReader::SkipToNextPackCode() {
    const std::uint8_t* base = buffer_;
    std::size_t i = pos_ + 1;
    while (i + 4 <= end_ &&
           !(base[i + 2] == 1 && base[i + 1] == 0 && base[i] == 0 && base[i + 3] == kPackCode)) {
        // Jump by the start-code pattern: a 1 or 0 can only begin one here.
        i += base[i + 2] > 1 ? 3 : 1;
    }
    if (i + 4 > end_) i = readPos_ >= fileEnd_ || end_ < pos_ + 4 ? end_ : end_ - 3;
    Skip(i - pos_);
}

PackReader::Fill PackReader::ReadUnit(std::size_t& start, std::size_t len, Unit& unit,
                                      Parse& parse) {
    const Fill fill = Ensure(start, start + len, kPackCheckBytes);
    if (FailureOf(fill)) return fill;
    const std::size_t avail = end_ - (start + len);
    if (avail == 0) return Fill::kEof;
    parse = ParseUnit(buffer_ + start + len, avail, unit);
    // A pack header after the first unit ends the pack; it is not read here.
    if (parse != Parse::kOk || (unit.code == kPackCode && len > 0)) return Fill::kOk;
    const Fill whole = Ensure(start, start + len, unit.length);
    if (FailureOf(whole)) return whole;
    if (end_ - (start + len) < unit.length) parse = Parse::kNeedMore;  // cut off at the end
    return Fill::kOk;
}

std::optional<PackReader::Result> PackReader::CollectPack(std::size_t& start, std::size_t& len,
                                                          bool& startsWithPack) {
    for (;;) {
        if (len >= kMaxFrameBytes) {
            inPack_ = true;
            return std::nullopt;
        }
        Unit unit;
        Parse parse = Parse::kOk;
        const Fill fill = ReadUnit(start, len, unit, parse);
        if (auto failed = FailureOf(fill)) return failed;
        // Nothing left, garbage or a unit cut off (resync from here), or the next pack.
        if (fill == Fill::kEof || parse != Parse::kOk || (unit.code == kPackCode && len > 0)) {
            inPack_ = false;
            return std::nullopt;
        }
        if (len == 0) startsWithPack = unit.code == kPackCode;
        len += unit.length;
        if (unit.code == kProgramEndCode) {
            inPack_ = false;
            return std::nullopt;
        }
    }
}

PackReader::Result PackReader::Advance(Frame& frame) {
    for (;;) {
        if (!inPack_) {
            if (auto done = SeekPackStart()) return *done;
        }
        std::size_t start = pos_;
        std::size_t len = 0;
        bool startsWithPack = false;
        if (auto failed = CollectPack(start, len, startsWithPack)) return *failed;
        pos_ = start + len;
        if (len == 0) {
            if (end_ == pos_ && readPos_ >= fileEnd_) return Result::kEnd;
            continue;
        }
        frame.data = buffer_ + start;
        frame.size = len;
        frame.offset = readPos_ - (end_ - start);
        frame.startsWithPack = startsWithPack;
        return Result::kFrame;
    }
}

}  // namespace corvane::playback
