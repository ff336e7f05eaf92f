/*
 * Converts a recording's header to and from its fixed byte layout, least significant byte first,
 * and condenses its stream properties into a hash. Encoding and decoding share the same offsets,
 * so a field moved in one must move in the other.
 */
#include "playback/file_header.h"

#include <algorithm>
#include <numeric>

namespace corvane::playback {

namespace {
// Keeps the low 16 bits of v, which Put32 relies on for its lower half; 1920 (0x0780) is stored as
// 80 07.
void Put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}
std::uint32_t Get16(const std::uint8_t* p) {
    return p[0] | (std::uint32_t{p[1]} << 8);
}
std::uint32_t Get32(const std::uint8_t* p) {
    return Get16(p) | (Get16(p + 2) << 16);
}
}  // namespace

std::array<std::uint8_t, kFileHeaderLength> EncodeFileHeader(const FileHeader& h) {
    // Zeroed, so the bytes that no field fills (10, 11 and 32 to 39) are written as 0.
    std::array<std::uint8_t, kFileHeaderLength> out{};
    std::copy(kFileMagic.begin(), kFileMagic.end(), out.begin());
    Put16(&out[4], h.version);
    Put16(&out[6], kFileHeaderLength);
    out[8] = static_cast<std::uint8_t>(h.video);
    out[9] = static_cast<std::uint8_t>(h.audio);
    Put16(&out[12], h.width);
    Put16(&out[14], h.height);
    Put32(&out[16], h.frameRateNum);
    Put32(&out[20], h.frameRateDen);
    auto start = static_cast<std::uint64_t>(h.startTimeUs);
    Put32(&out[24], static_cast<std::uint32_t>(start));
    Put32(&out[28], static_cast<std::uint32_t>(start >> 32));
    return out;
}

std::optional<FileHeader> DecodeFileHeader(const std::uint8_t* p, std::size_t size) {
    // The size is tested first, so that the magic comparison and the reads below stay inside the
    // given bytes.
    if (size < kFileHeaderLength || !std::equal(kFileMagic.begin(), kFileMagic.end(), p))
        return std::nullopt;
    FileHeader h;
    h.version = static_cast<std::uint16_t>(Get16(p + 4));
    if (h.version != kFileVersion || Get16(p + 6) != kFileHeaderLength) return std::nullopt;
    h.video = static_cast<VideoCodec>(p[8]);
    h.audio = static_cast<AudioCodec>(p[9]);
    h.width = static_cast<std::uint16_t>(Get16(p + 12));
    h.height = static_cast<std::uint16_t>(Get16(p + 14));
    h.frameRateNum = Get32(p + 16);
    h.frameRateDen = Get32(p + 20);
    h.startTimeUs = static_cast<std::int64_t>(Get32(p + 24) | (std::uint64_t{Get32(p + 28)} << 32));
    return h;
}

std::uint32_t StreamTag(const FileHeader& h) {
    // FNV-1a over what a decoder must not see change within one recording.
    std::uint32_t hash = 2166136261u;
    // Takes the bytes by shifting, low one first, so the tag does not depend on the machine's byte
    // order.
    auto mix = [&hash](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            hash ^= (v >> (8 * i)) & 0xFF;
            hash *= 16777619u;
        }
    };
    mix(static_cast<std::uint32_t>(h.video));
    mix(static_cast<std::uint32_t>(h.audio));
    mix(h.width);
    mix(h.height);
    // 50/2 and 25/1 are the same rate.
    std::uint32_t g = std::gcd(h.frameRateNum, h.frameRateDen);
    // g is 0 only when both numbers are 0; 50/2 has g = 2 and mixes in 25, then 1.
    mix(g == 0 ? 0 : h.frameRateNum / g);
    mix(g == 0 ? 0 : h.frameRateDen / g);
    return hash == 0 ? 1 : hash;
}

}  // namespace corvane::playback
