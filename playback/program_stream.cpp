/*
 * Decodes and rewrites the fixed bit layouts of an MPEG program stream in place, keeping no state
 * between calls. The parsers tell input that is too short (kNeedMore) from input that cannot match
 * (kInvalid), so a caller can retry with more bytes. ParseUnit measures one unit, CheckPackStart
 * also looks at what follows a pack header, and ParsePes gives timestamp positions as offsets from
 * the unit's start, where ReadTimestamp and WriteTimestamp apply.
 */
#include "playback/program_stream.h"

namespace corvane::playback {

bool TimestampMarkersValid(const std::uint8_t* p) {
    return (p[0] & 0x01) && (p[2] & 0x01) && (p[4] & 0x01);
}

// The 33 bits lie in groups of 3, 15 and 15, each followed by a marker bit that is dropped here.
// Bytes 21 00 05 BF 21 (hex) give 65536 + 24448 + 16 = 90000.
std::uint64_t ReadTimestamp(const std::uint8_t* p) {
    return (std::uint64_t{p[0] & 0x0Eu} << 29) | (std::uint64_t{p[1]} << 22) |
           (std::uint64_t{p[2] & 0xFEu} << 14) | (std::uint64_t{p[3]} << 7) |
           (std::uint64_t{p[4]} >> 1);
}

void WriteTimestamp(std::uint8_t* p, std::uint64_t v) {
    v &= kClockMask;
    // The upper four bits stay, since they tell a PTS, a DTS and an MPEG-1 clock apart.
    p[0] = static_cast<std::uint8_t>((p[0] & 0xF0) | ((v >> 29) & 0x0E) | 0x01);
    p[1] = static_cast<std::uint8_t>(v >> 22);
    p[2] = static_cast<std::uint8_t>(((v >> 14) & 0xFE) | 0x01);
    p[3] = static_cast<std::uint8_t>(v >> 7);
    p[4] = static_cast<std::uint8_t>(((v << 1) & 0xFE) | 0x01);
}

// Expects p at the start code, which it does not check. kOk needs only the fixed part, so with
// stuffing `length` can exceed `avail`.
Parse ParsePackHeader(const std::uint8_t* p, std::size_t avail, PackHeader& out) {
    if (avail < 5) return Parse::kNeedMore;
    if ((p[4] & 0xC0) == 0x40) {  // MPEG-2: 14 bytes plus stuffing
        if (avail < 14) return Parse::kNeedMore;
        if ((p[4] & 0xC4) != 0x44 || !(p[6] & 0x04) || !(p[8] & 0x04) || !(p[9] & 0x01) ||
            (p[12] & 0x03) != 0x03)
            return Parse::kInvalid;
        out.mpeg1 = false;
        out.length = 14 + (p[13] & 0x07);
        out.scr = (std::uint64_t{p[4] & 0x38u} << 27) | (std::uint64_t{p[4] & 0x03u} << 28) |
                  (std::uint64_t{p[5]} << 20) | (std::uint64_t{p[6] & 0xF8u} << 12) |
                  (std::uint64_t{p[6] & 0x03u} << 13) | (std::uint64_t{p[7]} << 5) |
                  (std::uint64_t{p[8]} >> 3);
        return Parse::kOk;
    }
    if ((p[4] & 0xF0) == 0x20) {  // MPEG-1: 12 bytes
        if (avail < 12) return Parse::kNeedMore;
        if ((p[4] & 0xF1) != 0x21 || !(p[6] & 0x01) || !(p[8] & 0x01) || !(p[9] & 0x80) ||
            !(p[11] & 0x01))
            return Parse::kInvalid;
        out.mpeg1 = true;
        out.length = 12;
        out.scr = ReadTimestamp(p + 4);
        return Parse::kOk;
    }
    return Parse::kInvalid;
}

void WriteScr(std::uint8_t* p, bool mpeg1, std::uint64_t v) {
    v &= kClockMask;
    if (mpeg1) {
        WriteTimestamp(p + 4, v);
        return;
    }
    // The clock extension, in the low bits of p[8] and in p[9], is left as it was.
    p[4] =
        static_cast<std::uint8_t>((p[4] & 0xC0) | ((v >> 27) & 0x38) | 0x04 | ((v >> 28) & 0x03));
    p[5] = static_cast<std::uint8_t>(v >> 20);
    p[6] = static_cast<std::uint8_t>(((v >> 12) & 0xF8) | 0x04 | ((v >> 13) & 0x03));
    p[7] = static_cast<std::uint8_t>(v >> 5);
    p[8] = static_cast<std::uint8_t>(((v << 3) & 0xF8) | 0x04 | (p[8] & 0x03));
}

// kOk means the length is known, not that the whole unit is in `avail`.
Parse ParseUnit(const std::uint8_t* p, std::size_t avail, Unit& out) {
    if (avail < 4) return Parse::kNeedMore;
    if (!IsStartCode(p) || p[3] < kProgramEndCode) return Parse::kInvalid;
    out.code = p[3];
    if (p[3] == kProgramEndCode) {
        out.length = 4;
        return Parse::kOk;
    }
    if (p[3] == kPackCode) {
        PackHeader h;
        Parse r = ParsePackHeader(p, avail, h);
        if (r == Parse::kOk) out.length = h.length;
        return r;
    }
    if (avail < 6) return Parse::kNeedMore;
    // The length field counts the bytes after itself: 07 EC (hex) is 2028, so the unit takes 2034.
    out.length = 6 + ((std::size_t{p[4]} << 8) | p[5]);
    return Parse::kOk;
}

Parse CheckPackStart(const std::uint8_t* p, std::size_t avail) {
    if (avail < 4) return Parse::kNeedMore;
    if (!IsStartCode(p) || p[3] != kPackCode) return Parse::kInvalid;
    PackHeader h;
    Parse r = ParsePackHeader(p, avail, h);
    if (r != Parse::kOk) return r;
    // A header ending exactly at the available bytes passes, as nothing contradicts it. For a
    // 14-byte header, 14 bytes are accepted, 15 to 17 ask for more, and 18 let the next start code
    // decide.
    if (avail < h.length + 4) return avail == h.length ? Parse::kOk : Parse::kNeedMore;
    const std::uint8_t* next = p + h.length;
    return IsStartCode(next) && next[3] >= kProgramEndCode ? Parse::kOk : Parse::kInvalid;
}

bool HasPesHeader(std::uint8_t id) {
    return id >= 0xBD && id != 0xBE && id != 0xBF && id != 0xF0 && id != 0xF1 && id != 0xF2 &&
           id != 0xF8 && id != 0xFF;
}

// Needs the whole unit in `length`. On false, `out` may already be partly filled.
bool ParsePes(const std::uint8_t* pes, std::size_t length, PesLayout& out) {
    out = PesLayout{};
    out.payload = 6;
    if (length < 6 || !HasPesHeader(pes[3])) return length >= 6;
    std::size_t i = 6;
    if (length > 6 && (pes[6] & 0xC0) == 0x80) {  // MPEG-2 PES header
        if (length < 9) return false;
        std::size_t headerEnd = 9 + std::size_t{pes[8]};
        if (headerEnd > length) return false;
        unsigned flags = pes[7] >> 6;
        if (flags == 2 || flags == 3) {
            // The five PTS bytes from offset 9 must fit inside the declared header, not merely
            // inside the packet.
            if (headerEnd < 14 || !TimestampMarkersValid(pes + 9)) return false;
            out.pts = 9;
        }
        if (flags == 3) {
            if (headerEnd < 19 || !TimestampMarkersValid(pes + 14)) return false;
            out.dts = 14;
        }
        out.payload = headerEnd;
        return true;
    }
    // MPEG-1 packet header: stuffing, optional buffer size, then the timestamp field.
    while (i < length && pes[i] == 0xFF && i < 6 + 16) ++i;
    if (i < length && (pes[i] & 0xC0) == 0x40) i += 2;
    // Also catches a buffer size field that ran past the end, before pes[i] is read.
    if (i >= length) return false;
    if ((pes[i] & 0xF0) == 0x20) {
        if (i + 5 > length || !TimestampMarkersValid(pes + i)) return false;
        out.pts = static_cast<int>(i);
        i += 5;
    } else if ((pes[i] & 0xF0) == 0x30) {
        if (i + 10 > length || !TimestampMarkersValid(pes + i) ||
            !TimestampMarkersValid(pes + i + 5))
            return false;
        out.pts = static_cast<int>(i);
        out.dts = static_cast<int>(i + 5);
        i += 10;
    } else if (pes[i] == 0x0F) {
        i += 1;
    } else {
        return false;
    }
    // With no stuffing, a buffer size field and a PTS only, the PTS is at 8 and the payload at 13.
    out.payload = i;
    return true;
}

}  // namespace corvane::playback
