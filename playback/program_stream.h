#pragma once
// Building blocks of the program-stream parser: start codes, pack headers, PES headers and
// their 33-bit clocks. Everything works on caller-owned bytes and never reads past `avail`.
#include <cstddef>
#include <cstdint>

namespace corvane::playback {

constexpr std::uint64_t kClockModulus = std::uint64_t{1} << 33;
constexpr std::uint64_t kClockMask = kClockModulus - 1;
constexpr std::uint32_t kTicksPerSecond = 90000;
constexpr std::uint32_t kTicksPerMs = 90;

constexpr std::uint8_t kPackCode = 0xBA;
constexpr std::uint8_t kSystemHeaderCode = 0xBB;
constexpr std::uint8_t kProgramEndCode = 0xB9;
constexpr std::uint8_t kPrivateStream1 = 0xBD;  // AC-3, LPCM...: the first payload byte tells

// Start codes inside MPEG-1/2 video, and the NAL unit types that carry a sequence parameter
// set (H.264: the type in the low five bits; H.265: the first byte of the two-byte header).
constexpr std::uint8_t kPictureCode = 0x00;
constexpr std::uint8_t kSequenceHeaderCode = 0xB3;
constexpr std::uint8_t kExtensionCode = 0xB5;
constexpr std::uint8_t kH264SpsType = 7;
constexpr std::uint8_t kH265VpsNal = 0x40;
constexpr std::uint8_t kH265SpsNal = 0x42;

// a + b and a - b on the 33-bit clock.
constexpr std::uint64_t ClockAdd(std::uint64_t a, std::uint64_t b) {
    return (a + b) & kClockMask;
}
constexpr std::uint64_t ClockSub(std::uint64_t a, std::uint64_t b) {
    return (a - b) & kClockMask;
}
// Signed distance from a to b, taking the shorter way round the 33-bit circle.
constexpr std::int64_t ClockDiff(std::uint64_t b, std::uint64_t a) {
    std::uint64_t d = ClockSub(b, a);
    return d >= kClockModulus / 2
               ? static_cast<std::int64_t>(d) - static_cast<std::int64_t>(kClockModulus)
               : static_cast<std::int64_t>(d);
}
// Wrap-aware "a is later than b".
constexpr bool ClockAfter(std::uint64_t a, std::uint64_t b) {
    return ClockDiff(a, b) > 0;
}

inline bool IsStartCode(const std::uint8_t* p) {
    return p[0] == 0 && p[1] == 0 && p[2] == 1;
}

// 5-byte PES timestamp (4-bit prefix, 33 bits with marker bits).
bool TimestampMarkersValid(const std::uint8_t* p);
std::uint64_t ReadTimestamp(const std::uint8_t* p);
// Writes `value` keeping the prefix nibble and setting the marker bits.
void WriteTimestamp(std::uint8_t* p, std::uint64_t value);

struct PackHeader {
    bool mpeg1 = false;
    std::size_t length = 0;  // header bytes, stuffing included
    std::uint64_t scr = 0;   // SCR base, 90 kHz
};

enum class Parse { kOk, kInvalid, kNeedMore };

// Parses a pack header at p (which must begin 00 00 01 BA), checking its marker bits.
Parse ParsePackHeader(const std::uint8_t* p, std::size_t avail, PackHeader& out);
void WriteScr(std::uint8_t* pack, bool mpeg1, std::uint64_t scr);

// A unit of the stream: a pack header, a program end code, or a packet with a 16-bit length
// (system header, PES, padding...).
struct Unit {
    std::uint8_t code = 0;
    std::size_t length = 0;
};
// Sizes the unit at p. kInvalid when p does not hold a start code of a unit (code < B9) or
// the pack header's marker bits are wrong.
Parse ParseUnit(const std::uint8_t* p, std::size_t avail, Unit& out);

// A pack start we would resync to: valid markers, and the next unit begins with a start
// code >= B9 (or the data ends before it).
Parse CheckPackStart(const std::uint8_t* p, std::size_t avail);

// Where the timestamps of a complete PES packet sit (offsets from the packet's first byte),
// -1 when absent, and where its payload starts.
struct PesLayout {
    int pts = -1;
    int dts = -1;
    std::size_t payload = 0;
};
bool HasPesHeader(std::uint8_t streamId);
// False for a malformed header (the packet is then treated as opaque bytes).
bool ParsePes(const std::uint8_t* pes, std::size_t length, PesLayout& out);

// Calls f(unitStart, unit) for every complete unit of a frame, stopping at the first that is
// not one.
template <class F>
void ForEachUnit(std::uint8_t* data, std::size_t size, F&& f) {
    std::size_t i = 0;
    while (i < size) {
        Unit unit;
        if (ParseUnit(data + i, size - i, unit) != Parse::kOk || unit.length > size - i) return;
        f(data + i, unit);
        i += unit.length;
    }
}

inline bool IsVideoStream(std::uint8_t id) {
    return (id & 0xF0) == 0xE0;
}
inline bool IsMpegAudioStream(std::uint8_t id) {
    return (id & 0xE0) == 0xC0;
}
// Substreams of private stream 1, told by the first byte of its payload.
inline bool IsAc3Substream(std::uint8_t first) {
    return (first & 0xF8) == 0x80;
}
inline bool IsLpcmSubstream(std::uint8_t first) {
    return (first & 0xF8) == 0xA0;
}

}  // namespace corvane::playback
