/*
 * Gathers incoming bytes in a buffer, cuts whole units off its front and passes the elementary
 * stream bytes of video, MPEG audio, AC-3 and LPCM packets to the sink. Feed appends and calls
 * Drain, which finds the unit boundaries and gives each complete unit to Packet. An unfinished
 * unit waits in the buffer for the next Feed. Payload pointers lead into that buffer, so the sink
 * must use or copy the bytes before it returns.
 */
#include "engine/pes_splitter.h"

#include <algorithm>
#include <cstring>

#include "playback/file_header.h"
#include "playback/program_stream.h"

namespace corvane::engine {

namespace pb = corvane::playback;

namespace {

constexpr std::size_t kMagicLength = 4;

// Where the next 00 00 01 starts at or after `from`, or `size` - 2 when there is none yet.
std::size_t NextStartCode(const std::uint8_t* data, std::size_t from, std::size_t size) {
    for (std::size_t i = from; i + 2 < size; ++i) {
        if (data[i + 2] > 1) {
            i += 2;  // none of the next three bytes can begin a code ending here
            continue;
        }
        if (pb::IsStartCode(data + i)) return i;
    }
    // The last two bytes may be the beginning of a code whose end comes with the next Feed, so the
    // search stops short of them: with 10 bytes and no code it gives 8.
    return size >= 2 ? size - 2 : 0;
}

}  // namespace

void PesSplitter::Feed(const std::uint8_t* data, std::size_t size) {
    buffer_.insert(buffer_.end(), data, data + size);
    if (!started_) {
        // The header test waits for the full header length, so the jump past it can't leave pos_
        // beyond the buffer's end.
        if (buffer_.size() < pb::kFileHeaderLength) return;
        started_ = true;
        if (std::memcmp(buffer_.data(), "CVRF", kMagicLength) == 0) pos_ = pb::kFileHeaderLength;
    }
    Drain();
}

void PesSplitter::Drain() {
    const std::uint8_t* base = buffer_.data();
    const std::size_t size = buffer_.size();
    while (pos_ + 4 <= size) {
        if (!pb::IsStartCode(base + pos_) || base[pos_ + 3] < pb::kProgramEndCode) {
            pos_ = std::max(pos_ + 1, NextStartCode(base, pos_ + 1, size));
            continue;
        }
        pb::Unit unit;
        const pb::Parse parse = pb::ParseUnit(base + pos_, size - pos_, unit);
        if (parse == pb::Parse::kNeedMore) break;
        // A unit of length 0 would leave pos_ in place and loop forever, so it is stepped over by
        // one byte like an invalid one.
        if (parse == pb::Parse::kInvalid || unit.length == 0) {
            ++pos_;
            continue;
        }
        // The length can be known before all the bytes are here; the unit then stays until it is
        // whole.
        if (unit.length > size - pos_) break;
        Packet(base + pos_, unit.length);
        pos_ += unit.length;
    }
    // What was handed out goes; the buffer keeps at most one unit being gathered.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(pos_));
    pos_ = 0;
}

void PesSplitter::Packet(const std::uint8_t* unit, std::size_t length) {
    const std::uint8_t id = unit[3];
    const bool video = pb::IsVideoStream(id);
    const bool mpegAudio = pb::IsMpegAudioStream(id);
    if (!video && !mpegAudio && id != pb::kPrivateStream1) return;
    pb::PesLayout layout;
    // Dropping packets without payload also guarantees the first byte that is read below as the
    // substream number.
    if (!pb::ParsePes(unit, length, layout) || layout.payload >= length) return;
    PesPayload out;
    out.streamId = id;
    out.kind = video ? PesKind::kVideo : PesKind::kMpegAudio;
    out.data = unit + layout.payload;
    out.size = length - layout.payload;
    // A negative offset means the packet has no such timestamp, and the optional stays empty.
    if (layout.pts >= 0) out.pts = pb::ReadTimestamp(unit + layout.pts);
    if (layout.dts >= 0) out.dts = pb::ReadTimestamp(unit + layout.dts);
    if (id == pb::kPrivateStream1) {
        // The substream's first byte tells it; AC-3 has 3 bytes of header after it, LPCM 6.
        const std::uint8_t sub = out.data[0];
        std::size_t skip = 0;
        if (pb::IsAc3Substream(sub)) {
            out.kind = PesKind::kAc3;
            skip = 4;
        } else if (pb::IsLpcmSubstream(sub)) {
            out.kind = PesKind::kLpcm;
            skip = 7;
            // Read before data moves past the substream header, while index 5 still counts from
            // the substream number.
            if (out.size > 5) out.lpcmFormat = out.data[5];
        } else {
            return;
        }
        if (out.size <= skip) return;
        out.streamId = sub;
        out.data += skip;
        out.size -= skip;
    }
    sink_(out);
}

}  // namespace corvane::engine
