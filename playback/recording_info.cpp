#include "playback/recording_info.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

#include "playback/program_stream.h"
#include "playback/video_params.h"

namespace corvane::playback {

namespace {

std::uint32_t TicksPerFrame(std::uint32_t num, std::uint32_t den) {
    if (num == 0 || den == 0) return 0;
    std::uint64_t ticks = (std::uint64_t{kTicksPerSecond} * den + num / 2) / num;
    // Below 1 fps or above 1000 fps is not a frame rate we believe.
    return ticks >= 90 && ticks <= kTicksPerSecond ? static_cast<std::uint32_t>(ticks) : 0;
}

// Wrap-aware running minimum and maximum of clock values.
struct ClockRange {
    bool any = false;
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    void Add(std::uint64_t v) {
        if (!any) {
            any = true;
            low = high = v;
            return;
        }
        if (ClockAfter(low, v)) low = v;
        if (ClockAfter(v, high)) high = v;
    }
};

struct HeadFacts {
    // The payload buffer is the caller's, kept from one analysis to the next.
    explicit HeadFacts(std::vector<std::uint8_t>& payload) : videoPayload(payload) {
        videoPayload.clear();
    }
    bool sawPack = false;
    bool mpeg1Pack = false;  // MPEG-1 system packs: MPEG-1 video where the video leaves it open
    ClockRange all;
    ClockRange dts;
    ClockRange video;
    ClockRange videoDts;
    bool audio = false;
    bool ac3 = false;
    bool lpcm = false;
    // The payload of the first video stream, from its start, for its parameter sets.
    int videoId = -1;  // -1: no video packet with a payload near the head
    bool audioPayload = false;
    std::vector<std::uint8_t>& videoPayload;
    // The streams that carry timestamps near the head: the tail is read until it has told
    // each one's end.
    std::vector<std::uint32_t> timedKeys;
    // Video packets with a timestamp, and the bytes of the head they came in: how much tail
    // holds a given number of them.
    std::uint32_t videoStamps = 0;
    std::uint64_t bytes = 0;
};

// Something to replay: a packet of video near the head, or for a recording of sound alone
// one of audio.
bool Playable(const HeadFacts& head) {
    return head.videoId >= 0 || head.audioPayload;
}

// Enough of a video stream's start to hold its sequence header or parameter sets.
constexpr std::size_t kVideoParamBytes = 64 * 1024;

struct TailStream {
    std::uint32_t key = 0;
    ClockRange pts;
    std::uint32_t ptsCount = 0;
    bool havePts = false;
    std::uint64_t lastPts = 0;
    std::uint64_t lastPtsAt = 0;  // payload bytes of the stream before that PES
    bool havePrev = false;
    std::uint64_t prevPts = 0;
    std::uint64_t prevPtsAt = 0;
    std::uint64_t payloadTotal = 0;
    std::vector<std::uint8_t> sinceLastPts;  // MPEG audio payload from the last PTS on
    std::vector<std::uint64_t> recentPts;    // video: the latest PTS values
    // Video: DTS of the last picture with a timestamp, and the pictures that start after it,
    // counted the way of each codec (PictureCount). Several small pictures can share a packet,
    // and only the first carries a timestamp.
    std::uint64_t lastDts = 0;
    std::array<int, 3> picturesAfter{};
    std::uint32_t window = 0xFFFFFFFF;  // the last bytes of payload, across packets
    bool h264SliceNext = false;         // the next byte begins an H.264 slice header
    int h265SliceIn = 0;                // an H.265 slice header begins this many bytes on
};

// Which count of TailStream::picturesAfter belongs to a codec.
enum PictureCount { kMpegPictures = 0, kH264Pictures = 1, kH265Pictures = 2 };

PictureCount PictureCountOf(VideoCodec codec) {
    return codec == VideoCodec::kH264   ? kH264Pictures
           : codec == VideoCodec::kH265 ? kH265Pictures
                                        : kMpegPictures;
}

// Counts the pictures that start at one byte of a video payload, for each codec at once (the
// tail may be read before the head has told which one it is): MPEG-1/2 picture start codes,
// H.264 slices that begin a picture (first_mb_in_slice 0, whose ue(v) code is a single 1 bit),
// and H.265 slice segments that begin one (first_slice_segment_in_pic_flag, the first bit
// after the two-byte NAL unit header of a VCL unit).
void CountPictureStartAt(TailStream& s, std::uint8_t b) {
    if (s.h264SliceNext) {
        s.h264SliceNext = false;
        if (b & 0x80) ++s.picturesAfter[kH264Pictures];
    }
    if (s.h265SliceIn > 0 && --s.h265SliceIn == 0 && (b & 0x80)) ++s.picturesAfter[kH265Pictures];
    if ((s.window & 0xFFFFFF) == 0x000001) {
        if (b == 0x00) ++s.picturesAfter[kMpegPictures];
        if (!(b & 0x80)) {
            unsigned h264Type = b & 0x1F;
            s.h264SliceNext = h264Type == 1 || h264Type == 5;
            unsigned h265Type = (b >> 1) & 0x3F;
            s.h265SliceIn = h265Type < 32 ? 2 : 0;
        }
    }
    s.window = (s.window << 8) | b;
}

// The same count over a payload: only the byte after a start code prefix (00 00 01) and the
// two after it can count, so the stretches between one 0x01 byte and the next are passed at
// the speed of memchr rather than looked at byte by byte.
void CountPictureStarts(TailStream& s, const std::uint8_t* p, std::size_t n) {
    std::size_t i = 0;
    while (i < n) {
        if (s.h264SliceNext || s.h265SliceIn > 0 || (s.window & 0xFFFFFF) == 0x000001) {
            CountPictureStartAt(s, p[i++]);
            continue;
        }
        const void* one = std::memchr(p + i, 0x01, n - i);
        const std::size_t k =
            one != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(one) - p)
                           : n - 1;
        if (k >= i + 3) {
            // Nothing counts before p[k]: the window is the four bytes that end there.
            s.window = static_cast<std::uint32_t>(p[k - 3]) << 24 |
                       static_cast<std::uint32_t>(p[k - 2]) << 16 |
                       static_cast<std::uint32_t>(p[k - 1]) << 8 | p[k];
        } else {
            for (std::size_t j = i; j <= k; ++j) CountPictureStartAt(s, p[j]);
        }
        i = k + 1;
    }
}

constexpr std::size_t kMaxAudioKeep = 256 * 1024;
constexpr std::size_t kRecentPts = 64;

std::uint32_t StreamKey(const std::uint8_t* pes, const PesLayout& layout, std::size_t length) {
    std::uint32_t key = pes[3];
    if (pes[3] == kPrivateStream1 && layout.payload < length)
        key = (key << 8) | pes[layout.payload];
    return key;
}

void AddHeadFrame(const Frame& frame, HeadFacts& head) {
    ForEachUnit(frame.data, frame.size, [&](std::uint8_t* u, const Unit& unit) {
        if (unit.code == kPackCode) {
            PackHeader pack;
            if (!head.sawPack && ParsePackHeader(u, unit.length, pack) == Parse::kOk) {
                head.sawPack = true;
                head.mpeg1Pack = pack.mpeg1;
            }
            return;
        }
        PesLayout layout;
        if (unit.length < 6 || !HasPesHeader(unit.code) || !ParsePes(u, unit.length, layout))
            return;
        if (IsMpegAudioStream(unit.code)) head.audio = true;
        if (unit.code == kPrivateStream1 && layout.payload < unit.length) {
            head.ac3 = head.ac3 || IsAc3Substream(u[layout.payload]);
            head.lpcm = head.lpcm || IsLpcmSubstream(u[layout.payload]);
        }
        if (layout.pts >= 0) {
            std::uint64_t pts = ReadTimestamp(u + layout.pts);
            const std::uint32_t key = StreamKey(u, layout, unit.length);
            if (head.timedKeys.size() < 64 &&
                std::find(head.timedKeys.begin(), head.timedKeys.end(), key) ==
                    head.timedKeys.end())
                head.timedKeys.push_back(key);
            head.all.Add(pts);
            head.dts.Add(layout.dts >= 0 ? ReadTimestamp(u + layout.dts) : pts);
            if (IsVideoStream(unit.code)) {
                ++head.videoStamps;
                head.video.Add(pts);
                head.videoDts.Add(layout.dts >= 0 ? ReadTimestamp(u + layout.dts) : pts);
            }
        }
        if (IsVideoStream(unit.code) && layout.payload < unit.length) {
            if (head.videoId < 0) head.videoId = unit.code;
            if (head.videoId == unit.code && head.videoPayload.size() < kVideoParamBytes)
                head.videoPayload.insert(head.videoPayload.end(), u + layout.payload,
                                         u + unit.length);
        }
        if ((IsMpegAudioStream(unit.code) || unit.code == kPrivateStream1) &&
            layout.payload < unit.length)
            head.audioPayload = true;
    });
}

void AddTailFrame(const Frame& frame, std::vector<TailStream>& streams) {
    ForEachUnit(frame.data, frame.size, [&](std::uint8_t* u, const Unit& unit) {
        PesLayout layout;
        if (unit.length < 6 || !HasPesHeader(unit.code) || !ParsePes(u, unit.length, layout))
            return;
        std::uint32_t key = StreamKey(u, layout, unit.length);
        auto it = std::find_if(streams.begin(), streams.end(),
                               [key](const TailStream& s) { return s.key == key; });
        if (it == streams.end()) {
            if (streams.size() >= 64) return;
            streams.push_back(TailStream{});
            it = streams.end() - 1;
            it->key = key;
        }
        TailStream& s = *it;
        const std::uint8_t* payload = u + layout.payload;
        std::size_t payloadSize = unit.length - layout.payload;
        if (layout.pts >= 0) {
            std::uint64_t pts = ReadTimestamp(u + layout.pts);
            if (s.havePts) {
                s.havePrev = true;
                s.prevPts = s.lastPts;
                s.prevPtsAt = s.lastPtsAt;
            }
            s.havePts = true;
            ++s.ptsCount;
            s.lastPts = pts;
            s.lastPtsAt = s.payloadTotal;
            s.pts.Add(pts);
            s.sinceLastPts.clear();
            if (IsVideoStream(unit.code)) {
                if (s.recentPts.size() == kRecentPts) s.recentPts.erase(s.recentPts.begin());
                s.recentPts.push_back(pts);
                s.lastDts = layout.dts >= 0 ? ReadTimestamp(u + layout.dts) : pts;
                // The first picture starting here is the stamped one.
                s.picturesAfter.fill(-1);
            }
        }
        if (IsVideoStream(unit.code) && s.havePts) CountPictureStarts(s, payload, payloadSize);
        s.payloadTotal += payloadSize;
        if (IsMpegAudioStream(unit.code) && s.havePts &&
            s.sinceLastPts.size() + payloadSize <= kMaxAudioKeep)
            s.sinceLastPts.insert(s.sinceLastPts.end(), payload, payload + payloadSize);
    });
}

std::uint64_t MpegAudioEnd(const TailStream& s) {
    const std::vector<std::uint8_t>& d = s.sinceLastPts;
    MpegAudioFrame f;
    MpegAudioFrame next;
    std::size_t o = 0;
    // The PTS belongs to the first frame that starts in its packet: find it, asking the frame
    // after it to be valid too so that payload bytes that merely look like a header are passed.
    for (; o + 4 <= d.size(); ++o) {
        if (!ParseMpegAudioHeader(&d[o], f)) continue;
        std::size_t after = o + f.length;
        if (after + 4 > d.size() || ParseMpegAudioHeader(&d[after], next)) break;
    }
    std::uint64_t samples = 0;
    std::uint32_t rate = 0;
    while (o + 4 <= d.size() && ParseMpegAudioHeader(&d[o], f)) {
        samples += f.samples;
        rate = f.sampleRate;
        o += f.length;
    }
    if (samples == 0) return s.lastPts;
    return ClockAdd(s.lastPts, (samples * kTicksPerSecond + rate - 1) / rate);
}

std::uint64_t OtherStreamEnd(const TailStream& s) {
    // Estimate the duration of what follows the last PTS from the stream's rate in ticks per
    // payload byte between the last two PTS.
    if (!s.havePrev || s.lastPtsAt <= s.prevPtsAt) return s.lastPts;
    std::int64_t ticks = ClockDiff(s.lastPts, s.prevPts);
    if (ticks <= 0) return s.lastPts;
    std::uint64_t bytes = s.lastPtsAt - s.prevPtsAt;
    std::uint64_t after = s.payloadTotal - s.lastPtsAt;
    return ClockAdd(s.lastPts, (static_cast<std::uint64_t>(ticks) * after + bytes - 1) / bytes);
}

std::uint32_t EstimateFrameTicks(std::vector<std::uint64_t> pts) {
    std::sort(pts.begin(), pts.end());
    std::uint32_t best = 0;
    for (std::size_t i = 1; i < pts.size(); ++i) {
        std::uint64_t d = pts[i] - pts[i - 1];
        if (d >= 90 && d <= kTicksPerSecond && (best == 0 || d < best))
            best = static_cast<std::uint32_t>(d);
    }
    return best;
}

// True when the `probe` bytes at `at` (fewer at the end) are all zeros; a block that cannot be
// read counts as data.
bool ZeroBlock(ByteSource& source, std::uint64_t at, std::uint64_t end, std::uint8_t* buf,
               std::uint64_t probe) {
    const std::size_t want = static_cast<std::size_t>(std::min(probe, end - at));
    const long n = source.Read(at, buf, want);
    if (n <= 0) return false;
    return std::all_of(buf, buf + n, [](std::uint8_t b) { return b == 0; });
}

// What the recording holds: what its stream's head shows wins over what its header says (a
// header is a label, and a wrong one would let another stream continue it); the header fills
// in what the stream does not state.
void Describe(const HeadFacts& head, const VideoParams& params, RecordingInfo& info) {
    FileHeader& d = info.described;
    if (info.header) d = *info.header;
    d.startTimeUs = 0;
    if (params.mpegVersionOpen) {
        // MPEG-1 or MPEG-2, the video does not say: a header naming either is not contradicted,
        // and a bare stream goes by its packs.
        const bool headerSaysMpeg = info.header && (info.header->video == VideoCodec::kMpeg1 ||
                                                    info.header->video == VideoCodec::kMpeg2);
        if (!headerSaysMpeg) d.video = head.mpeg1Pack ? VideoCodec::kMpeg1 : VideoCodec::kMpeg2;
    } else if (params.codec != VideoCodec::kUnknown) {
        d.video = params.codec;
    }
    if (params.width > 0 && params.height > 0) {
        d.width = params.width;
        d.height = params.height;
    }
    if (params.rateNum > 0 && params.rateDen > 0) {
        d.frameRateNum = params.rateNum;
        d.frameRateDen = params.rateDen;
    }
    if (!info.header) {
        d.audio = head.audio  ? AudioCodec::kMpegAudio
                  : head.ac3  ? AudioCodec::kAc3
                  : head.lpcm ? AudioCodec::kLpcm
                              : AudioCodec::kNone;
    }
    if (info.header) d.startTimeUs = info.header->startTimeUs;
    info.tag = StreamTag(d);
}

}  // namespace

std::uint64_t DataEnd(ByteSource& source, std::uint64_t begin, std::uint64_t size,
                      AnalysisMemory* memory) {
    constexpr std::uint64_t kEndProbe = 4 * 1024;  // what an ordinary recording costs
    constexpr std::uint64_t kProbe = 64 * 1024;    // no run of zeros this long inside data
    if (size <= begin + kProbe) return size;
    AnalysisMemory own;
    std::uint8_t* buf = (memory != nullptr ? *memory : own).probe.Reserve(kProbe);
    // Invariant: the block at zeroAt (to the end of the file at most) holds only zeros, and the
    // one at dataAt holds data.
    std::uint64_t zeroAt = size - kEndProbe;
    if (!ZeroBlock(source, zeroAt, size, buf, kEndProbe)) return size;
    std::uint64_t dataAt = begin;
    if (ZeroBlock(source, dataAt, size, buf, kProbe)) return size;  // zeros only: nothing to skip
    while (zeroAt - dataAt > kProbe) {
        const std::uint64_t mid = dataAt + (zeroAt - dataAt) / 2;
        if (ZeroBlock(source, mid, size, buf, kProbe)) {
            zeroAt = mid;
        } else {
            dataAt = mid;
        }
    }
    return zeroAt;
}

bool ParseMpegAudioHeader(const std::uint8_t* p, MpegAudioFrame& out) {
    static constexpr std::uint16_t kBitrates[5][15] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};
    static constexpr std::uint32_t kRates[3] = {44100, 48000, 32000};
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
    unsigned version = (p[1] >> 3) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    unsigned layer = (p[1] >> 1) & 3;    // 3: I, 2: II, 1: III
    unsigned bitrateIndex = p[2] >> 4;
    unsigned rateIndex = (p[2] >> 2) & 3;
    unsigned padding = (p[2] >> 1) & 1;
    if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return false;
    bool v1 = version == 3;
    std::uint32_t rate = kRates[rateIndex] >> (v1 ? 0 : version == 2 ? 1 : 2);
    unsigned table = v1 ? 3 - layer : (layer == 3 ? 3 : 4);
    std::uint32_t bitrate = kBitrates[table][bitrateIndex] * 1000u;
    if (layer == 3) {
        out.samples = 384;
        out.length = (12 * bitrate / rate + padding) * 4;
    } else {
        out.samples = (layer == 1 && !v1) ? 576 : 1152;
        out.length = out.samples / 8 * bitrate / rate + padding;
    }
    out.sampleRate = rate;
    return out.length >= 4;
}

std::optional<RecordingInfo> ProbeRecording(ByteSource& source, std::uint64_t size) {
    std::array<std::uint8_t, kFileHeaderLength + 32> head{};
    long n = source.Read(0, head.data(), head.size());
    if (n <= 0) return std::nullopt;
    auto count = static_cast<std::size_t>(n);
    RecordingInfo info;
    if (auto header = DecodeFileHeader(head.data(), count)) {
        info.header = header;
        info.headerLength = kFileHeaderLength;
        info.tag = StreamTag(*header);
        return info;
    }
    if (size >= 4 && CheckPackStart(head.data(), count) == Parse::kOk) return info;
    return std::nullopt;
}

namespace {

// The head is the first 512 KiB of the body.
void ReadHead(ByteSource& source, std::uint64_t begin, std::uint64_t headEnd, HeadFacts& head,
              AnalysisMemory& memory) {
    Frame frame;
    PackReader reader(source, begin, headEnd, nullptr, PackReader::kBlockBytes, &memory.reader);
    while (reader.Next(frame) == PackReader::Result::kFrame) AddHeadFrame(frame, head);
    head.bytes = headEnd - begin;
}

// Where the continuation is decided, the end of a stream needs only its last few packets:
// the highest PTS among the latest pictures (more than any reordering holds back), the last
// two stamps of any other stream, and what follows them.
constexpr std::uint32_t kTailVideoPts = 16;

bool TailTellsEnds(const std::vector<TailStream>& streams, const HeadFacts& head,
                   std::uint32_t videoPts) {
    const auto told = [&](std::uint32_t key) {
        const auto it = std::find_if(streams.begin(), streams.end(),
                                     [key](const TailStream& s) { return s.key == key; });
        if (it == streams.end()) return false;
        const bool video = (key >> 8) == 0 && IsVideoStream(static_cast<std::uint8_t>(key));
        return video ? it->ptsCount >= videoPts : it->havePrev;
    };
    return !streams.empty() && std::all_of(head.timedKeys.begin(), head.timedKeys.end(), told);
}

// The bytes of the tail's window, read once: a larger window reads only what lies before the
// last one. What cannot be held (a read that fails or comes up short) is read from the source
// itself, which then answers for it.
class HeldTail final : public ByteSource {
  public:
    HeldTail(ByteSource& source, std::uint64_t end, std::uint64_t most, ReadBuffer& buffer)
        : source_(source),
          end_(end),
          begin_(end),
          capacity_(most),
          bytes_(buffer.Reserve(static_cast<std::size_t>(most))) {}

    void Hold(std::uint64_t begin) {
        if (begin >= begin_ || end_ - begin > capacity_) return;
        std::uint8_t* front = At(begin);
        for (std::uint64_t at = begin; at < begin_;) {
            const long n = source_.Read(at, front + (at - begin), begin_ - at);
            if (n <= 0) return;
            at += static_cast<std::uint64_t>(n);
        }
        begin_ = begin;
    }

    long Read(std::uint64_t offset, std::uint8_t* dst, std::size_t n) override {
        if (offset < begin_ || offset >= end_) return source_.Read(offset, dst, n);
        const std::size_t count =
            static_cast<std::size_t>(std::min<std::uint64_t>(n, end_ - offset));
        std::memcpy(dst, At(offset), count);
        return static_cast<long>(count);
    }

  private:
    // The window is kept at the back of the buffer, so it grows to the front without moving.
    std::uint8_t* At(std::uint64_t offset) { return bytes_ + (capacity_ - (end_ - offset)); }

    ByteSource& source_;
    std::uint64_t end_;
    std::uint64_t begin_;  // [begin_, end_) is held
    std::uint64_t capacity_;
    std::uint8_t* bytes_;
};

// The first tail window: large enough for `videoPts` stamped pictures at the head's rate of
// bytes per picture, so that a stream of large pictures is not read window after window.
std::uint64_t FirstTailWindow(const HeadFacts& head, std::uint32_t videoPts) {
    std::uint64_t window = kFirstTailBytes;
    if (head.videoStamps == 0) return window;
    const std::uint64_t wanted = head.bytes / head.videoStamps * videoPts;
    while (window < kTailBytes && window < wanted) window *= 2;
    return window;
}

// The tail: the last bytes of the data (before a zero-filled tail, when there is one), from
// 64 KiB (more for large pictures) doubling up to 512 KiB until every stream stamped near the
// head has told its end, so an ordinary recording costs a few packs, not half a megabyte
// walked unit by unit. Each byte of it is read from the source once.
void ReadTail(ByteSource& source, std::uint64_t begin, std::uint64_t dataEnd, const HeadFacts& head,
              std::uint32_t videoPts, std::vector<TailStream>& streams, AnalysisMemory& memory) {
    Frame frame;
    HeldTail held(source, dataEnd, std::min(dataEnd - begin, kTailBytes), memory.tail);
    for (std::uint64_t window = FirstTailWindow(head, videoPts);; window *= 2) {
        window = std::min(window, kTailBytes);
        const std::uint64_t tailBegin = dataEnd > begin + window ? dataEnd - window : begin;
        held.Hold(tailBegin);
        streams.clear();
        PackReader reader(held, tailBegin, dataEnd, nullptr, PackReader::kBlockBytes,
                          &memory.reader);
        while (reader.Next(frame) == PackReader::Result::kFrame) AddTailFrame(frame, streams);
        if (tailBegin == begin || window == kTailBytes || TailTellsEnds(streams, head, videoPts))
            return;
    }
}

// One video frame: from the stream's own sequence header, else our header, else measured.
std::uint32_t FrameTicksOf(const VideoParams& params, const RecordingInfo& info,
                           const std::vector<TailStream>& streams) {
    std::uint32_t frameTicks = TicksPerFrame(params.rateNum, params.rateDen);
    if (frameTicks == 0 && info.header)
        frameTicks = TicksPerFrame(info.header->frameRateNum, info.header->frameRateDen);
    for (const TailStream& s : streams)
        if (frameTicks == 0 && !s.recentPts.empty()) frameTicks = EstimateFrameTicks(s.recentPts);
    return frameTicks == 0 ? kTicksPerSecond / 25 : frameTicks;
}

// Where a video stream ends: a frame after its last picture, counting the pictures that
// started after the last timestamp.
std::uint64_t VideoStreamEnd(const TailStream& s, PictureCount pictures, std::uint32_t frameTicks,
                             std::uint64_t lag) {
    std::uint64_t last = s.pts.high;
    if (s.picturesAfter[pictures] > 0) {
        std::uint64_t lastDts =
            ClockAdd(s.lastDts, static_cast<std::uint64_t>(s.picturesAfter[pictures]) * frameTicks);
        if (ClockAfter(ClockAdd(lastDts, lag), last)) last = ClockAdd(lastDts, lag);
    }
    return ClockAdd(last, frameTicks);
}

struct StreamEnds {
    ClockRange all;
    ClockRange video;
};

StreamEnds EndsOf(const std::vector<TailStream>& streams, PictureCount pictures,
                  std::uint32_t frameTicks, std::uint64_t lag) {
    StreamEnds ends;
    for (const TailStream& s : streams) {
        if (!s.havePts) continue;
        std::uint64_t end;
        if ((s.key >> 8) == 0 && IsVideoStream(static_cast<std::uint8_t>(s.key))) {
            end = VideoStreamEnd(s, pictures, frameTicks, lag);
            ends.video.Add(end);
        } else if ((s.key >> 8) == 0 && IsMpegAudioStream(static_cast<std::uint8_t>(s.key))) {
            end = MpegAudioEnd(s);
            if (end == s.lastPts) end = OtherStreamEnd(s);
        } else {
            end = OtherStreamEnd(s);
        }
        ends.all.Add(end);
    }
    return ends;
}

void StoreTimestamps(const HeadFacts& head, const StreamEnds& ends, RecordingInfo& info) {
    info.hasTimestamps = head.all.any && ends.all.any;
    if (!info.hasTimestamps) return;
    info.start = head.all.low;
    info.firstDts = head.dts.low;
    info.end = ends.all.high;
    info.hasVideo = head.video.any && ends.video.any;
    if (info.hasVideo) {
        info.videoStart = head.video.low;
        info.videoEnd = ends.video.high;
    }
}

}  // namespace

void AnalyzeRecording(ByteSource& source, std::uint64_t size, RecordingInfo& info,
                      AnalysisMemory* memory) {
    AnalysisMemory own;
    AnalysisMemory& use = memory != nullptr ? *memory : own;
    const std::uint64_t begin = std::min<std::uint64_t>(info.headerLength, size);
    HeadFacts head(use.videoPayload);
    ReadHead(source, begin, std::min(size, begin + kHeadBytes), head, use);

    info.playable = Playable(head);
    const VideoParams params = ReadVideoParams(head.videoPayload.data(), head.videoPayload.size());
    Describe(head, params, info);
    // A frame rate that neither the stream nor the header states is measured from the latest
    // video stamps: then the tail must hold as many as are measured.
    const bool rateStated =
        TicksPerFrame(params.rateNum, params.rateDen) != 0 ||
        (info.header && TicksPerFrame(info.header->frameRateNum, info.header->frameRateDen) != 0);
    std::vector<TailStream> streams;
    ReadTail(source, begin, DataEnd(source, begin, size, &use), head,
             rateStated ? kTailVideoPts : static_cast<std::uint32_t>(kRecentPts), streams, use);

    // The DTS lag of the first picture: the highest PTS lies that far after the last DTS.
    std::uint64_t lag = head.video.any ? ClockSub(head.video.low, head.videoDts.low) : 0;
    if (lag > kTicksPerSecond) lag = 0;
    info.frameTicks = FrameTicksOf(params, info, streams);
    const StreamEnds ends =
        EndsOf(streams, PictureCountOf(info.described.video), info.frameTicks, lag);
    StoreTimestamps(head, ends, info);
}

bool HoldsSomethingToPlay(ByteSource& source, std::uint64_t size, const RecordingInfo& info,
                          AnalysisMemory* memory) {
    AnalysisMemory own;
    AnalysisMemory& use = memory != nullptr ? *memory : own;
    const std::uint64_t begin = std::min<std::uint64_t>(info.headerLength, size);
    HeadFacts head(use.videoPayload);
    Frame frame;
    PackReader reader(source, begin, std::min(size, begin + kHeadBytes), nullptr,
                      kPlayableBlockBytes, &use.reader);
    while (reader.Next(frame) == PackReader::Result::kFrame) {
        AddHeadFrame(frame, head);
        if (Playable(head)) return true;
    }
    return false;
}

std::optional<Continuation> ContinuationOf(const RecordingInfo& info) {
    if (!info.hasTimestamps) return std::nullopt;
    Continuation c;
    c.endMs = static_cast<std::uint32_t>((info.end + kTicksPerMs - 1) / kTicksPerMs);
    if (info.hasVideo && info.frameTicks > 0) {
        std::uint64_t span = ClockSub(info.videoEnd, info.videoStart);
        c.nextFrame = static_cast<std::uint32_t>((span + info.frameTicks / 2) / info.frameTicks);
    }
    c.tag = info.tag;
    return c;
}

}  // namespace corvane::playback
