/*
 * Each appending method adds to one public byte vector and returns the builder, so calls chain in
 * the order the units take in the stream: normally the file header, then a pack header followed by
 * its packets, and the end code last. Nothing checks that order or the values passed, so a test
 * can also make a malformed stream, with Raw or by editing the bytes afterwards. SimpleRecording
 * combines the pieces into a regular recording.
 */
#pragma once
// Builds small program streams byte by byte, for tests that need exact layouts.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "playback/file_header.h"
#include "playback/program_stream.h"

namespace corvane::playback::testing {

class StreamBuilder {
  public:
    std::vector<std::uint8_t> bytes;

    StreamBuilder& Header(const FileHeader& header = SampleHeader()) {
        auto h = EncodeFileHeader(header);
        bytes.insert(bytes.end(), h.begin(), h.end());
        return *this;
    }
    // An MPEG-2 pack header (14 bytes + stuffing), or an MPEG-1 one (12 bytes).
    StreamBuilder& Pack(std::uint64_t scr, bool mpeg1 = false, int stuffing = 0) {
        // An index rather than a pointer, because the appends below may move the vector's storage
        // before WriteScr fills in the clock.
        std::size_t at = bytes.size();
        if (mpeg1) {
            Append({0, 0, 1, 0xBA, 0x21, 0, 1, 0, 1, 0x80, 0, 1});
        } else {
            // The stuffing count takes the low three bits of the last byte, so it must lie in 0 to
            // 7: 3 gives 0xFB and a header of 17 bytes.
            Append({0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0x01, 0x89, 0xC3,
                    static_cast<std::uint8_t>(0xF8 | stuffing)});
            bytes.insert(bytes.end(), static_cast<std::size_t>(stuffing), 0xFF);
        }
        WriteScr(&bytes[at], mpeg1, scr);
        return *this;
    }
    // A PES packet with an MPEG-2 header (or an MPEG-1 one) and `payload` bytes of 0x55.
    StreamBuilder& Pes(std::uint8_t id, std::optional<std::uint64_t> pts,
                       std::optional<std::uint64_t> dts = std::nullopt, std::size_t payload = 100,
                       bool mpeg1 = false) {
        std::vector<std::uint8_t> body(payload, 0x55);
        return PesWith(id, pts, dts, body, mpeg1);
    }
    StreamBuilder& PesWith(std::uint8_t id, std::optional<std::uint64_t> pts,
                           std::optional<std::uint64_t> dts, const std::vector<std::uint8_t>& body,
                           bool mpeg1 = false) {
        std::vector<std::uint8_t> head;
        // The PTS field opens with 0x3 when a DTS follows and with 0x2 when it stands alone. A DTS
        // passed without a PTS is dropped.
        std::uint8_t prefix = dts ? 0x30 : 0x20;
        if (!mpeg1) {
            head = {0x80, static_cast<std::uint8_t>(pts ? (dts ? 0xC0 : 0x80) : 0x00),
                    static_cast<std::uint8_t>(pts ? (dts ? 10 : 5) : 0)};
        }
        if (pts) {
            std::size_t at = head.size();
            head.insert(head.end(), 5, 0);
            head[at] = prefix;
            WriteTimestamp(&head[at], *pts);
            if (dts) {
                head.insert(head.end(), 5, 0);
                head[at + 5] = 0x10;
                WriteTimestamp(&head[at + 5], *dts);
            }
        } else if (mpeg1) {
            head.push_back(0x0F);
        }
        // The length counts what follows its own two bytes: an MPEG-2 packet with a PTS alone and
        // 100 payload bytes gives 3 + 5 + 100 = 108. Above 65535 the high bits would be lost.
        std::size_t length = head.size() + body.size();
        Append({0, 0, 1, id, static_cast<std::uint8_t>(length >> 8),
                static_cast<std::uint8_t>(length)});
        bytes.insert(bytes.end(), head.begin(), head.end());
        bytes.insert(bytes.end(), body.begin(), body.end());
        return *this;
    }
    StreamBuilder& Padding(std::size_t n) {
        Append({0, 0, 1, 0xBE, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
        bytes.insert(bytes.end(), n, 0xFF);
        return *this;
    }
    StreamBuilder& End() {
        Append({0, 0, 1, 0xB9});
        return *this;
    }
    StreamBuilder& Raw(const std::vector<std::uint8_t>& raw) {
        bytes.insert(bytes.end(), raw.begin(), raw.end());
        return *this;
    }
    std::size_t size() const { return bytes.size(); }

    static FileHeader SampleHeader() {
        FileHeader h;
        h.video = VideoCodec::kMpeg2;
        h.audio = AudioCodec::kMpegAudio;
        h.width = 320;
        h.height = 240;
        h.frameRateNum = 25;
        h.frameRateDen = 1;
        h.startTimeUs = 1700000000000000;
        return h;
    }

  private:
    void Append(std::initializer_list<std::uint8_t> list) {
        bytes.insert(bytes.end(), list.begin(), list.end());
    }
};

// A video recording of `frames` packs at 25 fps, one video PES with PTS and DTS per pack,
// SCR 0.5 s ahead of the DTS, and a program end code.
inline StreamBuilder SimpleRecording(int frames, std::uint64_t firstDts = 45000,
                                     bool withHeader = true) {
    StreamBuilder b;
    if (withHeader) b.Header();
    for (int i = 0; i < frames; ++i) {
        std::uint64_t dts = (firstDts + 3600 * static_cast<std::uint64_t>(i)) & kClockMask;
        // Adding the modulus before subtracting keeps the unsigned value from going below zero.
        // With the default first DTS the SCRs are 100, 3700, 7300 and so on, 40 ms apart at 90
        // kHz.
        std::uint64_t scr = (dts + kClockModulus - 45000 + 100) & kClockMask;
        b.Pack(scr).Pes(0xE0, (dts + 3600) & kClockMask, dts, 400);
    }
    b.End();
    return b;
}

}  // namespace corvane::playback::testing
