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

PackReader::Result PackReader::Advance(Frame& frame) {
    for (;;) {
        if (!inPack_) {
            std::size_t keep = pos_;
            Fill fill = Ensure(keep, pos_, kPackCheckBytes);
            if (fill == Fill::kError) return Result::kReadError;
            if (fill == Fill::kStopped) return Result::kStopped;
            std::size_t avail = end_ - pos_;
            if (avail == 0) return Result::kEnd;
            Parse r = CheckPackStart(buffer_ + pos_, avail);
            if (r != Parse::kOk) {
                // Resync: skip to the next pack start code and check it on the next round.
                const std::uint8_t* base = buffer_;
                std::size_t i = pos_ + 1;
                while (i + 4 <= end_ && !(base[i + 2] == 1 && base[i + 1] == 0 && base[i] == 0 &&
                                          base[i + 3] == kPackCode)) {
                    // Jump by the start-code pattern: a 1 or 0 can only begin one here.
                    i += base[i + 2] > 1 ? 3 : 1;
                }
                if (i + 4 > end_) i = readPos_ >= fileEnd_ || end_ < pos_ + 4 ? end_ : end_ - 3;
                Skip(i - pos_);
                continue;
            }
        }
        std::size_t start = pos_;
        std::size_t len = 0;
        bool startsWithPack = false;
        for (;;) {
            if (len >= kMaxFrameBytes) {
                inPack_ = true;
                break;
            }
            Fill f = Ensure(start, start + len, kPackCheckBytes);
            if (f == Fill::kError) return Result::kReadError;
            if (f == Fill::kStopped) return Result::kStopped;
            std::size_t at = start + len;
            std::size_t avail = end_ - at;
            if (avail == 0) {
                inPack_ = false;
                break;
            }
            Unit unit;
            Parse r = ParseUnit(buffer_ + at, avail, unit);
            if (r == Parse::kOk && unit.code == kPackCode && len > 0) {
                inPack_ = false;
                break;
            }
            if (r == Parse::kOk) {
                f = Ensure(start, start + len, unit.length);
                if (f == Fill::kError) return Result::kReadError;
                if (f == Fill::kStopped) return Result::kStopped;
                if (end_ - (start + len) < unit.length) r = Parse::kNeedMore;  // cut off at the end
            }
            if (r != Parse::kOk) {  // garbage or a unit cut off: resync from here
                inPack_ = false;
                break;
            }
            if (len == 0) startsWithPack = unit.code == kPackCode;
            len += unit.length;
            if (unit.code == kProgramEndCode) {
                inPack_ = false;
                break;
            }
        }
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
