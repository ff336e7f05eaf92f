// What the library reads from a recording's header, head and tail.
#include <gtest/gtest.h>

#include "playback/recording_info.h"
#include "stream_builder.h"

namespace corvane::playback {
namespace {

using testing::SimpleRecording;
using testing::StreamBuilder;

class CountingSource final : public ByteSource {
  public:
    explicit CountingSource(const std::vector<std::uint8_t>& bytes)
        : memory_(bytes.data(), bytes.size()) {}
    long Read(std::uint64_t offset, std::uint8_t* dst, std::size_t n) override {
        long r = memory_.Read(offset, dst, n);
        if (r > 0) bytesRead += static_cast<std::uint64_t>(r);
        return r;
    }
    std::uint64_t bytesRead = 0;

  private:
    MemorySource memory_;
};

std::optional<RecordingInfo> Analyze(const std::vector<std::uint8_t>& bytes,
                                     std::uint64_t* bytesRead = nullptr) {
    CountingSource source(bytes);
    auto info = ProbeRecording(source, bytes.size());
    if (info) AnalyzeRecording(source, bytes.size(), *info);
    if (bytesRead) *bytesRead = source.bytesRead;
    return info;
}

TEST(Probe, HeaderOrPackStartOrNothing) {
    StreamBuilder withHeader = SimpleRecording(3);
    StreamBuilder bare = SimpleRecording(3, 45000, false);
    StreamBuilder badVersion = withHeader;
    badVersion.bytes[4] = 9;
    StreamBuilder garbage;
    garbage.Raw({'R', 'I', 'F', 'F', 0, 0, 1, 0xBA, 0x44});
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        int headerLength;  // -1: refused
    };
    for (const Case& c : {Case{"header", withHeader.bytes, 40}, Case{"bare", bare.bytes, 0},
                          Case{"other version", badVersion.bytes, -1},
                          Case{"garbage", garbage.bytes, -1}, Case{"empty", {}, -1}}) {
        MemorySource source(c.bytes.data(), c.bytes.size());
        auto info = ProbeRecording(source, c.bytes.size());
        ASSERT_EQ(info.has_value(), c.headerLength >= 0) << c.what;
        if (info) {
            EXPECT_EQ(static_cast<int>(info->headerLength), c.headerLength) << c.what;
        }
    }
}

TEST(Continuation, EndOfTimelineNextFrameAndTag) {
    // 50 frames at 25 fps, PTS 48600 ... 225000: the timeline ends one frame after the last.
    auto info = Analyze(SimpleRecording(50).bytes);
    ASSERT_TRUE(info);
    auto c = ContinuationOf(*info);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->endMs, 2540u);
    EXPECT_EQ(c->nextFrame, 50u);
    EXPECT_EQ(c->tag, StreamTag(StreamBuilder::SampleHeader()));
    EXPECT_NE(c->tag, 0u);
    EXPECT_EQ(info->start, 48600u);
    EXPECT_EQ(info->firstDts, 45000u);
}

TEST(Continuation, ReadsTheHeadAndOnlyAsMuchTailAsTheEndsNeed) {
    // About 22 MB, 870 KB (head and tail overlap) and 87 KB (the tail is the whole body).
    for (int frames : {50000, 2000, 200}) {
        SCOPED_TRACE(frames);
        const std::vector<std::uint8_t> bytes = SimpleRecording(frames).bytes;
        std::uint64_t bytesRead = 0;
        auto info = Analyze(bytes, &bytesRead);
        ASSERT_TRUE(info);
        // The header, the head, the first tail window, and a look at the last 4 KiB for a
        // zero-filled tail: whatever the length, a video stream's end is in its last packs.
        const std::uint64_t body = bytes.size() - kFileHeaderLength;
        EXPECT_LE(bytesRead, std::min(body, kHeadBytes) + std::min(body, kFirstTailBytes) +
                                 kFileHeaderLength + 32 + 4096);
        EXPECT_EQ(ContinuationOf(*info)->endMs, (48600 + frames * 3600ull + 89) / 90);
        EXPECT_EQ(ContinuationOf(*info)->nextFrame, static_cast<std::uint32_t>(frames));
    }
}

TEST(Continuation, TheTailGrowsUntilASparseStreamTellsItsEnd) {
    // An audio stream stamped once every 300 video packs (12 s), a second behind the video:
    // its last two stamps lie beyond the first tail window, and its end is the timeline's.
    constexpr int kFrames = 50000;
    constexpr int kEvery = 300;
    StreamBuilder b;
    b.Header();
    for (int i = 0; i < kFrames; ++i) {
        const std::uint64_t dts = 45000 + 3600 * static_cast<std::uint64_t>(i);
        b.Pack(dts + kClockModulus - 45000 + 100).Pes(0xE0, dts + 3600, dts, 400);
        if (i % kEvery == 0) b.Pes(0xC0, dts + 90000, std::nullopt, 100);
    }
    b.End();
    std::uint64_t bytesRead = 0;
    const auto info = Analyze(b.bytes, &bytesRead);
    ASSERT_TRUE(info);
    // The last stamp, and as much time again as lay between the last two for as many bytes.
    const std::uint64_t lastAudio = 45000 + 3600ull * ((kFrames - 1) / kEvery * kEvery) + 90000;
    const std::uint64_t end = lastAudio + 3600ull * kEvery;
    EXPECT_EQ(ContinuationOf(*info)->endMs, (end + 89) / 90);
    EXPECT_GT(bytesRead, kHeadBytes + kFirstTailBytes);
    EXPECT_LE(bytesRead, 2 * (kHeadBytes + kTailBytes));
}

// A recording followed by zeros up to `size`, without holding them.
class ZeroTailSource final : public ByteSource {
  public:
    ZeroTailSource(const std::vector<std::uint8_t>& bytes, std::uint64_t size)
        : memory_(bytes.data(), bytes.size()), data_(bytes.size()), size_(size) {}
    long Read(std::uint64_t offset, std::uint8_t* dst, std::size_t n) override {
        if (offset >= size_) return 0;
        n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - offset));
        std::fill(dst, dst + n, 0);
        if (offset < data_) memory_.Read(offset, dst, std::min<std::size_t>(n, data_ - offset));
        bytesRead += n;
        return static_cast<long>(n);
    }
    std::uint64_t bytesRead = 0;

  private:
    MemorySource memory_;
    std::uint64_t data_;
    std::uint64_t size_;
};

TEST(Continuation, AZeroFilledTailIsPassedOver) {
    // Recorders that pre-allocate their files leave zeros after the last pack: the timeline is
    // the recording's all the same, found in a few reads whatever the tail's length.
    const std::vector<std::uint8_t> bytes = SimpleRecording(3000).bytes;  // about 1.3 MB
    const auto plain = Analyze(bytes);
    ASSERT_TRUE(plain && plain->hasTimestamps);
    for (const std::uint64_t tail : {std::uint64_t{1}, std::uint64_t{100'000},
                                     std::uint64_t{3} << 20, std::uint64_t{16} << 30}) {
        SCOPED_TRACE(tail);
        ZeroTailSource source(bytes, bytes.size() + tail);
        auto info = ProbeRecording(source, bytes.size() + tail);
        ASSERT_TRUE(info);
        AnalyzeRecording(source, bytes.size() + tail, *info);
        EXPECT_TRUE(info->hasTimestamps);
        EXPECT_EQ(info->start, plain->start);
        EXPECT_EQ(info->end, plain->end);
        EXPECT_EQ(ContinuationOf(*info)->nextFrame, ContinuationOf(*plain)->nextFrame);
        EXPECT_LT(source.bytesRead, kHeadBytes + kTailBytes + 40 * 64 * 1024);
    }
}

TEST(Continuation, TimelineAcrossTheClockWrap) {
    std::uint64_t firstDts = kClockModulus - 10 * 3600;
    auto info = Analyze(SimpleRecording(50, firstDts).bytes);
    ASSERT_TRUE(info);
    auto c = ContinuationOf(*info);
    // Last PTS wrapped to 40 * 3600; the end is one frame later.
    EXPECT_EQ(c->endMs, 41u * 40);
    EXPECT_EQ(c->nextFrame, 50u);
}

TEST(Continuation, MpegAudioEndCountsTheFramesAfterTheLastPts) {
    // Layer II, 48 kHz, 128 kbit/s: 384-byte frames of 1152 samples (2160 ticks).
    std::vector<std::uint8_t> frame(384, 0);
    frame[0] = 0xFF;
    frame[1] = 0xFD;
    frame[2] = 0x84;
    auto frames = [&](int n) {
        std::vector<std::uint8_t> out;
        for (int i = 0; i < n; ++i) out.insert(out.end(), frame.begin(), frame.end());
        return out;
    };
    std::vector<std::uint8_t> first = frames(3);
    first.resize(384 * 2 + 100);  // the third frame continues in the next packet
    std::vector<std::uint8_t> second(frame.begin() + 100, frame.end());
    std::vector<std::uint8_t> more = frames(2);
    second.insert(second.end(), more.begin(), more.end());
    StreamBuilder b;
    b.Header().Pack(0).PesWith(0xC0, 50000, {}, first).Pack(100).PesWith(0xC0, 54320, {}, second);
    auto info = Analyze(b.bytes);
    ASSERT_TRUE(info && info->hasTimestamps);
    // The second PTS belongs to the fourth frame; two frames start after it.
    EXPECT_EQ(info->end, 54320u + 2 * 2160);
    EXPECT_FALSE(info->hasVideo);
}

TEST(Continuation, PicturesWithoutTimestampAtTheEndExtendTheTimeline) {
    // Pictures 0..10 at 25 fps, DTS 2 frames behind PTS; the last packet holds pictures 9 and
    // 10, and only 9 has timestamps. The timeline ends after picture 10. Each picture also has
    // a second slice, which starts no picture.
    struct Case {
        VideoCodec codec;
        std::vector<std::uint8_t> picture;  // one picture's start, as it appears in the payload
        std::vector<std::uint8_t> slice;    // a later slice of the same picture
    };
    for (const Case& c :
         {Case{VideoCodec::kH264, {0, 0, 1, 0x41, 0x9A, 0x22}, {0, 0, 1, 0x41, 0x1A}},
          Case{VideoCodec::kH265, {0, 0, 1, 0x02, 0x01, 0xD0}, {0, 0, 1, 0x02, 0x01, 0x40}},
          Case{VideoCodec::kMpeg2, {0, 0, 1, 0x00, 0x12, 0x34}, {0, 0, 1, 0x01, 0x12}}}) {
        FileHeader header = StreamBuilder::SampleHeader();
        header.video = c.codec;
        StreamBuilder b;
        b.Header(header);
        for (int i = 0; i < 10; ++i) {
            std::vector<std::uint8_t> payload = c.picture;
            payload.insert(payload.end(), c.slice.begin(), c.slice.end());
            payload.resize(200, 0x55);
            if (i == 9) {
                payload.insert(payload.end(), c.picture.begin(), c.picture.end());
                payload.insert(payload.end(), c.slice.begin(), c.slice.end());
            }
            std::uint64_t dts = 45000 + 3600 * static_cast<std::uint64_t>(i);
            b.Pack(dts - 40000).PesWith(0xE0, dts + 7200, dts, payload);
        }
        auto info = Analyze(b.bytes);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->end, 45000u + 10 * 3600 + 7200 + 3600) << static_cast<int>(c.codec);
        EXPECT_EQ(ContinuationOf(*info)->nextFrame, 11u);
    }
}

TEST(Continuation, NothingToContinueWithoutTimestamps) {
    StreamBuilder b;
    b.Header().Pack(0).Pes(0xE0, std::nullopt).Pack(10).Pes(0xE0, std::nullopt).End();
    auto info = Analyze(b.bytes);
    ASSERT_TRUE(info);
    EXPECT_FALSE(ContinuationOf(*info));
}

TEST(StreamTag, DependsOnWhatADecoderSees) {
    FileHeader a = StreamBuilder::SampleHeader();
    FileHeader b = a;
    b.startTimeUs += 1000000;  // the start time is not part of the stream's kind
    EXPECT_EQ(StreamTag(a), StreamTag(b));
    b.frameRateNum = 50;
    b.frameRateDen = 2;
    EXPECT_EQ(StreamTag(a), StreamTag(b));
    b.width = 352;
    EXPECT_NE(StreamTag(a), StreamTag(b));
    FileHeader c = a;
    c.video = VideoCodec::kH264;
    EXPECT_NE(StreamTag(a), StreamTag(c));
    auto bytes = EncodeFileHeader(a);
    auto back = DecodeFileHeader(bytes.data(), bytes.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->startTimeUs, a.startTimeUs);
    EXPECT_EQ(StreamTag(*back), StreamTag(a));
}

}  // namespace
}  // namespace corvane::playback
