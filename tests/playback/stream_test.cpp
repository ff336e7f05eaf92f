// The parser, the frame splitter and the clock rewriting, on streams built byte by byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <numeric>

#include "playback/pack_index.h"
#include "playback/pack_reader.h"
#include "playback/program_stream.h"
#include "playback/replay.h"
#include "stream_builder.h"

namespace corvane::playback {
namespace {

using testing::SimpleRecording;
using testing::StreamBuilder;

// Collects the frames until the reader returns anything other than a frame. The reader is gone
// when they come back, so use only their offsets, sizes and flags; FrameBytes is the helper that
// keeps the contents.
std::vector<Frame> ReadFrames(const std::vector<std::uint8_t>& bytes, std::uint64_t begin = 0,
                              std::size_t block = PackReader::kBlockBytes,
                              std::uint64_t* skipped = nullptr) {
    MemorySource source(bytes.data(), bytes.size());
    PackReader reader(source, begin, bytes.size(), nullptr, block);
    std::vector<Frame> frames;
    Frame f;
    while (reader.Next(f) == PackReader::Result::kFrame) frames.push_back(f);
    if (skipped) *skipped = reader.SkippedBytes();
    return frames;
}

// The values cover both ends of the 33-bit clock and, with 0x155555555, every other bit set, so
// that a bit moved or lost at the borders between the split fields shows up.
TEST(ProgramStream, TimestampsAndScrRoundTripOverTheWholeClock) {
    for (std::uint64_t v : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{45000},
                            std::uint64_t{0x155555555}, kClockMask - 1, kClockMask}) {
        // Prefix nibble 3 and all three marker bits are already in place; WriteTimestamp has to
        // put the value around them.
        std::uint8_t ts[5] = {0x31, 0, 1, 0, 1};
        WriteTimestamp(ts, v);
        EXPECT_EQ(ReadTimestamp(ts), v);
        EXPECT_EQ(ts[0] & 0xF0, 0x30) << "the prefix nibble survives";
        EXPECT_TRUE(TimestampMarkersValid(ts));
        for (bool mpeg1 : {false, true}) {
            StreamBuilder b;
            b.Pack(v, mpeg1);
            PackHeader h;
            ASSERT_EQ(ParsePackHeader(b.bytes.data(), b.size(), h), Parse::kOk);
            EXPECT_EQ(h.scr, v);
            EXPECT_EQ(h.mpeg1, mpeg1);
        }
    }
}

TEST(ProgramStream, PackHeaderMarkerBitsAreChecked) {
    StreamBuilder b;
    b.Pack(1234, false, 3);
    PackHeader h;
    ASSERT_EQ(ParsePackHeader(b.bytes.data(), b.size(), h), Parse::kOk);
    EXPECT_EQ(h.length, 17u);
    // Ten bytes hold a correct beginning but not the whole header, which must be told apart from a
    // malformed one.
    EXPECT_EQ(ParsePackHeader(b.bytes.data(), 10, h), Parse::kNeedMore);
    for (int byte : {4, 6, 8, 9, 12}) {
        StreamBuilder bad = b;
        // Byte 4 loses 0x40 and 0x04, the others 0x04 and 0x01. Between them these masks hit each
        // marker position, and one cleared marker is enough to make the header invalid.
        bad.bytes[byte] &= byte == 4 ? 0xBB : 0xFA;  // clear a marker bit
        EXPECT_EQ(ParsePackHeader(bad.bytes.data(), bad.size(), h), Parse::kInvalid) << byte;
    }
}

TEST(ProgramStream, PesLayoutsOfBothSyntaxes) {
    struct Case {
        bool mpeg1;
        bool pts;
        bool dts;
    };
    for (Case c : {Case{false, false, false}, Case{false, true, false}, Case{false, true, true},
                   Case{true, false, false}, Case{true, true, false}, Case{true, true, true}}) {
        StreamBuilder b;
        b.Pes(0xE0, c.pts ? std::optional<std::uint64_t>(1000) : std::nullopt,
              c.dts ? std::optional<std::uint64_t>(900) : std::nullopt, 7, c.mpeg1);
        PesLayout l;
        ASSERT_TRUE(ParsePes(b.bytes.data(), b.size(), l));
        // The layout holds offsets from the start of the packet, and a negative one means that the
        // field is absent.
        EXPECT_EQ(l.pts >= 0, c.pts);
        EXPECT_EQ(l.dts >= 0, c.dts);
        if (c.pts) {
            EXPECT_EQ(ReadTimestamp(&b.bytes[l.pts]), 1000u);
        }
        if (c.dts) {
            EXPECT_EQ(ReadTimestamp(&b.bytes[l.dts]), 900u);
        }
        // The payload offset must land right behind the last header field in each layout; one byte
        // too early or too late would give 8 or 6 here.
        EXPECT_EQ(b.size() - l.payload, 7u);
    }
    // A header length that runs past the packet is malformed.
    StreamBuilder b;
    b.Pes(0xC0, 1000);
    // Byte 8 is the MPEG-2 header length. The packet has 114 bytes in all, while a header of 200
    // bytes after the first 9 would end at 209.
    b.bytes[8] = 200;
    PesLayout l;
    EXPECT_FALSE(ParsePes(b.bytes.data(), b.size(), l));
}

TEST(PackReader, FramesArePacksAndCoverTheWholeBody) {
    StreamBuilder b = SimpleRecording(50);
    // Goes in before the four bytes of the program end code, so the last frame must hold its pack,
    // this unit and the end code.
    b.bytes.insert(b.bytes.end() - 4, {0, 0, 1, 0xBB, 0, 2, 0xAA, 0xAA});  // unit in last pack
    // A pack here takes 433 bytes, so blocks of 64 split each one over several reads, and blocks
    // of 1000 cut at ever different places. The frames must not depend on that.
    for (std::size_t block : {std::size_t{64}, std::size_t{1000}, PackReader::kBlockBytes}) {
        std::vector<Frame> frames = ReadFrames(b.bytes, kFileHeaderLength, block);
        ASSERT_EQ(frames.size(), 50u) << block;
        std::uint64_t offset = kFileHeaderLength;
        for (const Frame& f : frames) {
            // Each frame starts where the one before it ended, so there is neither a gap nor an
            // overlap.
            EXPECT_EQ(f.offset, offset);
            EXPECT_TRUE(f.startsWithPack);
            offset += f.size;
        }
        EXPECT_EQ(offset, b.size()) << "the program end code stays with the last pack";
    }
}

TEST(PackReader, ResyncsOnTheNextValidPackAfterGarbage) {
    StreamBuilder b;
    b.Pack(100).Pes(0xE0, 45000);
    std::size_t firstPack = b.size();
    // Garbage, a fake pack start with a broken marker, and one not followed by a unit.
    b.Raw({1, 2, 3, 0, 0, 1, 0xE0, 0xFF});  // garbage that looks like the start of a packet
    // The byte after the start code is 0x40, with the marker 0x04 clear. The unit start that
    // follows must not rescue it.
    b.Raw({0, 0, 1, 0xBA, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0xF8, 0, 0, 1, 0xE0});
    StreamBuilder fake;
    // This pack header is valid in itself, and only the four bytes behind it, which are no start
    // code, give it away.
    fake.Pack(5).Raw({9, 9, 9, 9});
    b.Raw(fake.bytes);
    // 8 + 18 + 18 = 44 bytes, which the reader must count as skipped in full. Blocks of 64 bytes
    // make the search run over block borders.
    std::size_t garbage = b.size() - firstPack;
    b.Pack(200).Pes(0xC0, 46000).Pack(300).Pes(0xE0, 48000);
    std::uint64_t skipped = 0;
    std::vector<Frame> frames = ReadFrames(b.bytes, 0, 64, &skipped);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].size, firstPack) << "a packet that runs into garbage ends the pack";
    EXPECT_EQ(frames[1].offset, firstPack + garbage);
    EXPECT_EQ(skipped, garbage);
}

TEST(PackReader, TruncatedAndHostileInputEnds) {
    StreamBuilder whole = SimpleRecording(5, 45000, false);
    // Cuts the stream at every length from zero up, so the end falls once inside each kind of
    // field: start codes, clocks, lengths and payload.
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        std::vector<std::uint8_t> part(whole.bytes.begin(), whole.bytes.begin() + cut);
        std::uint64_t skipped = 0;
        std::vector<Frame> frames = ReadFrames(part, 0, 64, &skipped);
        std::uint64_t delivered = 0;
        for (const Frame& f : frames) delivered += f.size;
        EXPECT_EQ(delivered + skipped, cut) << "every byte is delivered or skipped, once";
    }
    // A packet whose length claims more than the file holds.
    StreamBuilder b;
    b.Pack(0).Raw({0, 0, 1, 0xE0, 0xFF, 0xFF, 1, 2, 3});
    std::vector<Frame> frames = ReadFrames(b.bytes);
    ASSERT_EQ(frames.size(), 1u);
    // Just the pack header is delivered; the packet that the file cannot complete is left out of
    // the frame.
    EXPECT_EQ(frames[0].size, 14u);
}

TEST(PackReader, AnOversizedPackIsHandedOutInPieces) {
    StreamBuilder b;
    b.Pack(0);
    while (b.size() < PackReader::kMaxFrameBytes + 100000) b.Pes(0xE0, std::nullopt, {}, 60000);
    b.Pack(1000).Pes(0xE0, 45000);
    std::vector<Frame> frames = ReadFrames(b.bytes);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_TRUE(frames[0].startsWithPack);
    EXPECT_FALSE(frames[1].startsWithPack);
    // 0x10005 is the largest packet, 6 bytes of start code and length plus 65535. A frame may pass
    // the limit by that much, as whole packets are kept together.
    EXPECT_LE(frames[0].size, PackReader::kMaxFrameBytes + 0x10005);
    EXPECT_EQ(frames[0].size + frames[1].size + frames[2].size, b.size());
}

// Notes where each read lands, to show how much of the reader's buffer is ever touched.
class SpanSource final : public ByteSource {
  public:
    // The bytes are not copied for the frames' sake, so the vector passed in must outlive this
    // source.
    explicit SpanSource(const std::vector<std::uint8_t>& bytes)
        : inner_(bytes.data(), bytes.size()) {}
    // Widens the range by the space the reader offers, not by the count returned. The addresses
    // compare meaningfully only while the reads go into one buffer.
    long Read(std::uint64_t offset, std::uint8_t* dst, std::size_t n) override {
        if (low_ == nullptr || dst < low_) low_ = dst;
        if (dst + n > high_) high_ = dst + n;
        return inner_.Read(offset, dst, n);
    }
    std::size_t Span() const { return static_cast<std::size_t>(high_ - low_); }

  private:
    MemorySource inner_;
    std::uint8_t* low_ = nullptr;
    std::uint8_t* high_ = nullptr;
};

// Copies each frame before asking for the next, since the reader may reuse its buffer. With a null
// `buffer` the reader works without a kept one, which gives the result to compare against.
std::vector<std::vector<std::uint8_t>> FrameBytes(const std::vector<std::uint8_t>& bytes,
                                                  ReadBuffer* buffer, std::size_t* span = nullptr) {
    SpanSource source(bytes);
    PackReader reader(source, 0, bytes.size(), nullptr, PackReader::kBlockBytes, buffer);
    std::vector<std::vector<std::uint8_t>> frames;
    Frame f;
    while (reader.Next(f) == PackReader::Result::kFrame)
        frames.emplace_back(f.data, f.data + f.size);
    if (span) *span = source.Span();
    return frames;
}

TEST(PackReader, AKeptBufferServesReaderAfterReaderWithinABoundedSpan) {
    // Long, ordinary (a few MiB of small packs), oversized pack, then short and cut off: each
    // through one kept buffer must give what a fresh reader gives, whatever the last one left.
    StreamBuilder oversized;
    oversized.Pack(0);
    while (oversized.size() < PackReader::kMaxFrameBytes + 100000)
        oversized.Pes(0xE0, std::nullopt, {}, 60000);
    oversized.Pack(1000).Pes(0xE0, 45000);
    StreamBuilder cut = SimpleRecording(7, 90000, false);
    // Removes the 4 bytes of the end code and 296 of the last payload, so the last packet is
    // incomplete.
    cut.bytes.resize(cut.size() - 300);
    // The order matters: the oversized pack comes before the short inputs, so that leftovers of a
    // large read would show up in their frames.
    const std::vector<std::vector<std::uint8_t>> inputs = {
        SimpleRecording(8000, 45000, false).bytes, oversized.bytes, cut.bytes,
        SimpleRecording(3, 45000, false).bytes};

    ReadBuffer kept;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        std::size_t span = 0;
        EXPECT_EQ(FrameBytes(inputs[i], &kept, &span), FrameBytes(inputs[i], nullptr)) << i;
        // The span is bounded for the first input alone, since an oversized pack needs more room
        // than two blocks.
        if (i == 0) {
            ASSERT_GT(inputs[i].size(), 8 * PackReader::kBlockBytes);
            EXPECT_LE(span, 2 * PackReader::kBlockBytes) << "ordinary packs reuse two blocks";
        }
    }
    // The largest frame, one more packet of the greatest length and one block of reading ahead.
    EXPECT_LE(kept.Capacity(), PackReader::kMaxFrameBytes + 6 + 0xFFFF + PackReader::kBlockBytes)
        << "the buffer does not grow with the input";
}

struct Clocks {
    std::uint64_t scr;
    std::uint64_t pts;
    std::uint64_t dts;
};
// Reads back the clocks of a stream with a single pack; with several, the last value found wins. A
// packet without a DTS reports its PTS for both, and a clock that is missing stays zero.
Clocks ClocksOf(StreamBuilder& b) {
    Clocks c{};
    ForEachUnit(b.bytes.data(), b.size(), [&](std::uint8_t* u, const Unit& unit) {
        PackHeader h;
        PesLayout l;
        if (unit.code == kPackCode && ParsePackHeader(u, unit.length, h) == Parse::kOk)
            c.scr = h.scr;
        if (unit.code != kPackCode && ParsePes(u, unit.length, l) && l.pts >= 0) {
            // The layout's offsets count from the unit, not from the start of the stream.
            c.pts = ReadTimestamp(u + l.pts);
            c.dts = l.dts >= 0 ? ReadTimestamp(u + l.dts) : c.pts;
        }
    });
    return c;
}

TEST(ClockShifter, ShiftsEveryClockWithWrapAndKeepsLengths) {
    for (bool mpeg1 : {false, true}) {
        StreamBuilder b;
        b.Pack(1000, mpeg1).Pes(0xE0, 50000, 45000, 10, mpeg1);
        std::vector<std::uint8_t> before = b.bytes;
        // Wraps PTS past zero; DTS and SCR end just under it.
        ClockShifter shifter(kClockModulus - 46000, kClockModulus - 50000);
        shifter.Apply(b.bytes.data(), b.size());
        ASSERT_EQ(b.size(), before.size());
        Clocks c = ClocksOf(b);
        EXPECT_EQ(c.pts, 4000u);
        EXPECT_EQ(c.dts, kClockModulus - 1000);
        EXPECT_EQ(c.scr, kClockModulus - 45000);
        // The payload is untouched.
        EXPECT_TRUE(std::equal(b.bytes.end() - 10, b.bytes.end(), before.end() - 10));
    }
}

TEST(ClockShifter, ScrStaysMonotonicAboveTheFloorAndUnderTheDts) {
    // One shifter serves all the steps, as it must remember the last SCR it wrote. The steps
    // therefore depend on their order.
    ClockShifter shifter(1000000, 1040000);
    struct Step {
        std::uint64_t scr, dts, expect;
    };
    // Shifted SCRs 1000000.. lie under the floor; the floor is capped by the pack's DTS;
    // later SCRs keep rising by at least one tick.
    for (Step s : {Step{0, 30000, 1030000}, Step{10, 60000, 1040000}, Step{20, 60000, 1040001},
                   Step{50000, 90000, 1050000}}) {
        StreamBuilder b;
        b.Pack(s.scr).Pes(0xE0, s.dts + 3600, s.dts);
        shifter.Apply(b.bytes.data(), b.size());
        EXPECT_EQ(ClocksOf(b).scr, s.expect) << s.scr;
    }
}

TEST(PackIndex, CountsPacksAndStopsSoonAfterARequest) {
    StreamBuilder rec = SimpleRecording(20000);  // about 8.7 MB
    std::atomic<bool> stop{false};
    PackIndex index;
    MemorySource memory(rec.bytes.data(), rec.size());
    ASSERT_TRUE(BuildPackIndex(memory, kFileHeaderLength, rec.size(), stop, index));
    EXPECT_EQ(index.packs, 20000u);
    ASSERT_GE(index.seekPoints.size(), 8u);
    EXPECT_EQ(index.seekPoints[0].offset, kFileHeaderLength);

    // A replay that is handed a builder makes the same index on its way, from the clocks as
    // they are in the file even when it rewrites them.
    struct NoSink final : FrameSink {
        void OnFrame(const DeliveredFrame&) override {}
    } sink;
    // The header length is enough for this replay to find the body; no probing is needed.
    RecordingInfo info;
    info.headerLength = kFileHeaderLength;
    ReplayOptions rewrite;
    rewrite.rewrite = true;
    rewrite.endMs = 3600000;
    PackIndexBuilder builder;
    ASSERT_EQ(RunReplay(memory, rec.size(), info, rewrite, stop, sink, nullptr, nullptr, nullptr,
                        &builder),
              ReplayEnd::kEndOfFile);
    PackIndex replayed = builder.Take();
    EXPECT_EQ(replayed.packs, index.packs);
    ASSERT_EQ(replayed.seekPoints.size(), index.seekPoints.size());
    for (std::size_t i = 0; i < index.seekPoints.size(); ++i) {
        EXPECT_EQ(replayed.seekPoints[i].offset, index.seekPoints[i].offset);
        EXPECT_EQ(replayed.seekPoints[i].scr, index.seekPoints[i].scr);
    }

    // A request made during the third block read ends the build before the next block.
    struct StoppingSource final : ByteSource {
        StoppingSource(MemorySource& m, std::atomic<bool>& s) : memory(m), stop(s) {}
        MemorySource& memory;
        std::atomic<bool>& stop;
        int reads = 0;
        long Read(std::uint64_t offset, std::uint8_t* dst, std::size_t n) override {
            // The flag is raised while the read still succeeds, so the build has to notice the
            // request itself and gets no error to end on. The flag stays set, which is why this
            // check comes after those that need it clear.
            if (++reads == 3) stop = true;
            return memory.Read(offset, dst, n);
        }
    } source(memory, stop);
    EXPECT_FALSE(BuildPackIndex(source, kFileHeaderLength, rec.size(), stop, index));
    EXPECT_EQ(source.reads, 3);
}

// A file made up as it is read, so that it costs no memory however long: `head`, then filler,
// then `tail` at the end. Counts its reads; when told, it sets a stop flag during one read and
// counts the reads made after that.
class MadeUpSource final : public ByteSource {
  public:
    enum class Filler { kZeros, kNoise, kFakePackStarts };
    MadeUpSource(std::vector<std::uint8_t> head, Filler filler, std::uint64_t size,
                 std::vector<std::uint8_t> tail = {})
        : head_(std::move(head)), tail_(std::move(tail)), filler_(filler), size_(size) {}

    // Reads are counted from 1, so the default of 0 matches none and `stop_` is not followed until
    // this has been called. Reset `reads` first if the source has been used already.
    void StopDuringRead(int read, std::atomic<bool>& stop) {
        stopDuring_ = read;
        stop_ = &stop;
    }
    std::uint64_t Size() const { return size_; }

    int reads = 0;
    int readsAfterStop = 0;
    std::function<void()> onRead;

    long Read(std::uint64_t offset, std::uint8_t* dst, std::size_t n) override {
        // Tested before the flag is set below, so the read that raises it does not count as one
        // made after it.
        if (stop_ != nullptr && stop_->load()) ++readsAfterStop;
        if (++reads == stopDuring_) *stop_ = true;
        // Runs before the data is handed over, so the hook sees the state left by the reads before
        // this one.
        if (onRead) onRead();
        if (offset >= size_) return 0;
        n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - offset));
        // The tail must not be longer than the file, or this wraps around.
        std::uint64_t tailAt = size_ - tail_.size();
        for (std::size_t i = 0; i < n; ++i) dst[i] = ByteAt(offset + i, tailAt);
        return static_cast<long>(n);
    }

  private:
    // Depends on the offset alone, so a byte is the same however the file is divided into reads
    // and however often it is read. The head wins where it meets the tail.
    std::uint8_t ByteAt(std::uint64_t at, std::uint64_t tailAt) const {
        if (at < head_.size()) return head_[at];
        if (at >= tailAt) return tail_[at - tailAt];
        switch (filler_) {
            case Filler::kZeros:
                return 0;
            case Filler::kNoise:
                return static_cast<std::uint8_t>((at * 0x9E3779B97F4A7C15ULL) >> 56);
            case Filler::kFakePackStarts: {
                // Pack start codes whose marker bit is clear: each one must be checked.
                static constexpr std::uint8_t kFake[8] = {0, 0, 1, kPackCode, 0x40, 0, 0, 0};
                return kFake[at % 8];
            }
        }
        return 0;
    }

    std::vector<std::uint8_t> head_;
    std::vector<std::uint8_t> tail_;
    Filler filler_;
    std::uint64_t size_;
    std::atomic<bool>* stop_ = nullptr;
    int stopDuring_ = 0;
};

constexpr std::uint64_t kManyBlocks = 64 * PackReader::kBlockBytes;

struct CountingSink final : FrameSink {
    std::vector<DeliveredFrame> frames;
    std::uint64_t bytes = 0;
    std::function<void()> onFrame;
    void OnFrame(const DeliveredFrame& f) override {
        frames.push_back(f);
        bytes += f.size;
        // Called once the frame has been recorded, so the hook sees totals that include it.
        if (onFrame) onFrame();
    }
};

// Reads from the source, which moves any counters it has. A failed probe is reported by EXPECT,
// because ASSERT cannot be used in a function that returns a value, and an empty info is returned.
RecordingInfo InfoOf(ByteSource& source, std::uint64_t size) {
    auto info = ProbeRecording(source, size);
    EXPECT_TRUE(info.has_value());
    if (!info) return {};
    AnalyzeRecording(source, size, *info);
    return *info;
}

RecordingInfo InfoOf(const std::vector<std::uint8_t>& bytes) {
    MemorySource source(bytes.data(), bytes.size());
    return InfoOf(source, bytes.size());
}

TEST(StopRequest, HonouredWithinOneReadWhileSearchingReplayingOrIndexing) {
    using Filler = MadeUpSource::Filler;
    enum class Work { kReader, kReplay, kIndex };
    std::vector<std::uint8_t> onePack = SimpleRecording(1).bytes;
    std::vector<std::uint8_t> longRecording = SimpleRecording(8000).bytes;  // 14 blocks
    // Holds the head by reference, so the vectors above have to outlive the loop.
    struct Case {
        const char* name;
        const std::vector<std::uint8_t>& head;
        Filler filler;
        std::uint64_t size;
    };
    for (const Case& c : {Case{"zeros", onePack, Filler::kZeros, kManyBlocks},
                          Case{"noise", onePack, Filler::kNoise, kManyBlocks},
                          Case{"fake packs", onePack, Filler::kFakePackStarts, kManyBlocks},
                          Case{"packs", longRecording, Filler::kZeros, longRecording.size()}}) {
        for (Work work : {Work::kReader, Work::kReplay, Work::kIndex}) {
            SCOPED_TRACE(::testing::Message() << c.name << " " << static_cast<int>(work));
            MadeUpSource source(c.head, c.filler, c.size);
            RecordingInfo info = InfoOf(source, source.Size());
            std::atomic<bool> stop{false};
            // Drops the reads InfoOf made, so that the fifth read is the fifth of the work under
            // test. Every case has at least 14 blocks, so the stop falls well before the end.
            source.reads = 0;
            source.StopDuringRead(5, stop);
            if (work == Work::kReader) {
                PackReader reader(source, kFileHeaderLength, source.Size(), &stop);
                Frame frame;
                PackReader::Result r;
                while ((r = reader.Next(frame)) == PackReader::Result::kFrame) {
                }
                EXPECT_EQ(r, PackReader::Result::kStopped);
            } else if (work == Work::kReplay) {
                CountingSink sink;
                EXPECT_EQ(RunReplay(source, source.Size(), info, {}, stop, sink, nullptr),
                          ReplayEnd::kStopped);
            } else {
                PackIndex index;
                EXPECT_FALSE(BuildPackIndex(source, kFileHeaderLength, source.Size(), stop, index));
            }
            // Also fails if the work ended before its fifth read, since the stop would then never
            // have been requested.
            EXPECT_EQ(source.reads, 5 + source.readsAfterStop);
            // One read already on its way to being made is allowed after the request, but no
            // second.
            EXPECT_LE(source.readsAfterStop, 1);
        }
    }
}

TEST(RunReplay, ABodyWithoutPacksEndsInOnePassWithoutFramesAndInBoundedMemory) {
    using Filler = MadeUpSource::Filler;
    StreamBuilder header;
    header.Header();
    for (Filler filler : {Filler::kZeros, Filler::kNoise, Filler::kFakePackStarts}) {
        SCOPED_TRACE(static_cast<int>(filler));
        MadeUpSource source(header.bytes, filler, kFileHeaderLength + kManyBlocks);
        RecordingInfo info;
        info.headerLength = kFileHeaderLength;
        std::atomic<bool> stop{false};
        std::atomic<std::uint64_t> position{0};
        CountingSink sink;
        ReadBuffer buffer;
        EXPECT_EQ(
            RunReplay(source, source.Size(), info, {}, stop, sink, nullptr, &position, &buffer),
            ReplayEnd::kEndOfFile);
        EXPECT_TRUE(sink.frames.empty());
        // 64 blocks of filler, and one more read that may find the end.
        EXPECT_LE(source.reads, 64 + 1) << "each block is read once";
        // The position must reach the end although no frame was there to move it.
        EXPECT_EQ(position.load(), source.Size());
        EXPECT_LE(buffer.Capacity(),
                  PackReader::kMaxFrameBytes + 6 + 0xFFFF + PackReader::kBlockBytes);
    }
}

TEST(RunReplay, PositionGrowsThroughAStretchWithoutFramesAndEndsAtTheFileEnd) {
    // A pack, 16 MiB of zeros as a pre-allocated file leaves them, and a last pack.
    StreamBuilder first = SimpleRecording(1);
    // The first piece closes with a program end code, yet this pack far behind it must still be
    // delivered.
    StreamBuilder last;
    last.Pack(90000).Pes(0xE0, 135000, 131400).End();
    MadeUpSource source(first.bytes, MadeUpSource::Filler::kZeros, kManyBlocks, last.bytes);
    RecordingInfo info = InfoOf(source, source.Size());
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> position{0};
    CountingSink sink;
    // What a watching thread would see at each read: the position and the frames so far.
    std::vector<std::pair<std::uint64_t, std::size_t>> seen;
    // Set after InfoOf, so only the replay's own reads are noted.
    source.onRead = [&] { seen.emplace_back(position.load(), sink.frames.size()); };
    EXPECT_EQ(RunReplay(source, source.Size(), info, {}, stop, sink, nullptr, &position),
              ReplayEnd::kEndOfFile);
    ASSERT_EQ(sink.frames.size(), 2u);
    EXPECT_EQ(position.load(), source.Size());

    std::vector<std::uint64_t> inGap;
    // Exactly one frame delivered means that the replay is between the first pack and the last.
    for (auto [at, frames] : seen)
        if (frames == 1) inGap.push_back(at);
    ASSERT_GE(inGap.size(), 60u) << "the gap is read block by block";
    // Sorted and without equal neighbours, which together mean strictly rising.
    EXPECT_TRUE(std::is_sorted(inGap.begin(), inGap.end()) &&
                std::adjacent_find(inGap.begin(), inGap.end()) == inGap.end())
        << "the position grows at every block while no frame comes";
    EXPECT_GE(inGap.back(), source.Size() - 2 * PackReader::kBlockBytes);
}

TEST(RunReplay, EndsOnAReadErrorAfterTheFramesBeforeIt) {
    StreamBuilder rec = SimpleRecording(2000);
    struct FailingSource final : ByteSource {
        FailingSource(const std::vector<std::uint8_t>& bytes, std::uint64_t at)
            : memory(bytes.data(), bytes.size()), failAt(at) {}
        MemorySource memory;
        std::uint64_t failAt;
        long Read(std::uint64_t offset, std::uint8_t* dst, std::size_t n) override {
            // The read that crosses `failAt` is cut short there, and the next one fails. The error
            // thus arrives after good data, with part of a pack still waiting in the reader.
            if (offset >= failAt) return -1;
            return memory.Read(offset, dst, std::min<std::size_t>(n, failAt - offset));
        }
    } source(rec.bytes, 500000);
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> position{0};
    CountingSink sink;
    // The info comes from the intact bytes, so that the failure strikes in the replay and not in
    // the probing.
    EXPECT_EQ(RunReplay(source, rec.size(), InfoOf(rec.bytes), {}, stop, sink, nullptr, &position),
              ReplayEnd::kReadError);
    EXPECT_GT(sink.bytes, 400000u);
    EXPECT_LT(sink.bytes, 500000u);
    // The position stops behind the last whole frame; the incomplete pack before the error is not
    // counted.
    EXPECT_EQ(position.load(), kFileHeaderLength + sink.bytes) << "short of the size";
}

TEST(RunReplay, PacedReplayFollowsTheScr) {
    // Packs 40 ms apart on the SCR: the fake clock only moves when the replay sleeps.
    StreamBuilder rec = SimpleRecording(50);
    struct FakePacer final : Pacer {
        // Starting away from zero shows that delivery is timed from the first frame and not from
        // the clock's own zero.
        std::uint64_t now = 1000;
        int sleeps = 0;
        std::uint64_t NowMs() override { return now; }
        void SleepMs(int ms) override {
            ++sleeps;
            now += static_cast<std::uint64_t>(ms);
        }
    } pacer;
    std::atomic<bool> stop{false};
    CountingSink sink;
    std::vector<std::uint64_t> deliveredAt;
    // The hook runs inside the delivery, so it notes the fake time at which the frame really came.
    sink.onFrame = [&] { deliveredAt.push_back(pacer.now); };
    ReplayOptions paced;
    paced.paced = true;
    MemorySource source(rec.bytes.data(), rec.size());
    EXPECT_EQ(RunReplay(source, rec.size(), InfoOf(rec.bytes), paced, stop, sink, &pacer),
              ReplayEnd::kEndOfFile);
    ASSERT_EQ(deliveredAt.size(), 50u);
    // SCRs 3600 ticks apart are 40 ms at 90 kHz: the first frame comes at 1000 without a wait, the
    // second at 1040, the last at 2960.
    for (std::size_t i = 0; i < deliveredAt.size(); ++i) EXPECT_EQ(deliveredAt[i], 1000 + 40 * i);
    // There are 49 gaps of 40 ms, each needing at least two pauses, so 98 in all.
    EXPECT_GE(pacer.sleeps, 49 * 2);  // pauses of at most 20 ms, so that Stop is seen
}

}  // namespace
}  // namespace corvane::playback
