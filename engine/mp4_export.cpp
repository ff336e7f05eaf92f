/*
 * Turns program stream bytes, fed in pieces, into an MP4 without re-encoding the pictures. The
 * splitter hands each PES to OnPes, which unwraps its clock and passes it to the video or audio
 * path; parsers cut out frames, AAC is copied and other audio is decoded and encoded to AAC.
 * Submit queues packets until TryOpen can lay out the tracks, then they go straight to
 * libavformat. The first failure is kept in State and stops further work. Finish drains the stages
 * front to back, writes the index and releases everything.
 */
#include "engine/mp4_export.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <ctime>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "engine/mp4_index_room.h"
#include "engine/pes_splitter.h"
#include "platform/paths.h"
#include "platform/utc_time.h"
#include "playback/program_stream.h"
#include "playback/video_params.h"

namespace corvane::engine {

namespace pb = corvane::playback;

namespace {

constexpr AVRational kClockBase{1, static_cast<int>(pb::kTicksPerSecond)};
constexpr int kIoBufferBytes = 64 * 1024;
// How much video may be held while its codec and size are unknown; beyond it the writer fails
// rather than hold the whole join in memory.
constexpr std::size_t kVideoProbeBytes = 256 * 1024;
// Samples per channel in one AAC frame: the step of the sample clock for copied audio and the
// block size given to the encoder.
constexpr int kAacFrame = 1024;
// Without any audio packet in the first second of pictures, the MP4 has no audio track.
constexpr std::int64_t kAudioWaitTicks = pb::kTicksPerSecond;
// The codec configuration the index room allows for before the configuration is known.
constexpr std::uint64_t kConfigAllowance = 16 * 1024;

std::string ErrorText(int code) {
    std::array<char, AV_ERROR_MAX_STRING_SIZE> text{};
    av_strerror(code, text.data(), text.size());
    return text.data();
}

// The file through the program's own file routines, so its writes are the program's writes.
struct FileIo {
    // Borrowed for the output, which Release leaves open; owned for the read-back, which opens and
    // closes its own.
    platform::FileHandle handle = platform::kInvalidFile;
    std::string path;
    std::string error;        // the system's words for the first failed call
    std::int64_t unsent = 0;  // bytes written since the device was last asked to take them
};

// The device is asked to take the file's pages every few megabytes: it writes while the run
// reads and parses, instead of all at once in the flush at the end.
constexpr std::int64_t kWritebackBytes = 8 * 1024 * 1024;

int IoRead(void* opaque, std::uint8_t* buffer, int size) {
    auto* io = static_cast<FileIo*>(opaque);
    const platform::FileResult<std::int32_t> got = platform::FileRead(io->handle, buffer, size);
    if (got.value < 0) {
        // FFmpeg carries only an error number back from a callback, so the system's reason is kept
        // beside it for the failure text.
        if (io->error.empty()) io->error = platform::SystemErrorText(got.error);
        return AVERROR(EIO);
    }
    // A short read is passed on as it is; the library expects the end of the file as AVERROR_EOF,
    // not as 0.
    return got.value == 0 ? AVERROR_EOF : got.value;
}

int IoWrite(void* opaque, std::uint8_t* buffer, int size) {
    auto* io = static_cast<FileIo*>(opaque);
    // The library counts on the whole buffer being taken, so a short write is a failure and is not
    // retried.
    if (const platform::FileResult<std::int32_t> put =
            platform::FileWrite(io->handle, buffer, size);
        put.value != size) {
        if (io->error.empty()) io->error = platform::SystemErrorText(put.error);
        return AVERROR(EIO);
    }
    io->unsent += size;
    if (io->unsent >= kWritebackBytes) {
        io->unsent = 0;
        platform::FileStartWriteback(io->handle);
    }
    return size;
}

std::int64_t IoSeek(void* opaque, std::int64_t offset, int whence) {
    auto* io = static_cast<FileIo*>(opaque);
    // AVSEEK_SIZE asks for the length without moving: the position is saved and put back, or the
    // next write would land at the end.
    if ((whence & AVSEEK_SIZE) != 0) {
        const std::int64_t here = platform::FileSeek(io->handle, 0, platform::kSeekCurrent);
        const std::int64_t size = platform::FileSeek(io->handle, 0, platform::kSeekEnd);
        platform::FileSeek(io->handle, here, platform::kSeekBegin);
        return size;
    }
    const auto origin = whence == SEEK_CUR   ? platform::kSeekCurrent
                        : whence == SEEK_END ? platform::kSeekEnd
                                             : platform::kSeekBegin;
    const std::int64_t at = platform::FileSeek(io->handle, offset, origin);
    return at < 0 ? AVERROR(EIO) : at;
}

AVIOContext* NewIo(FileIo* io, bool write) {
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
    if (buffer == nullptr) return nullptr;
    AVIOContext* ctx =
        avio_alloc_context(buffer, kIoBufferBytes, write ? 1 : 0, io, write ? nullptr : IoRead,
                           write ? IoWrite : nullptr, IoSeek);
    if (ctx == nullptr) {
        av_free(buffer);
        return nullptr;
    }
    // Lets the muxer go back to fill in box sizes and to place the index.
    ctx->seekable = AVIO_SEEKABLE_NORMAL;
    return ctx;
}

// The library may have replaced the buffer since NewIo, so it is freed through the context;
// avio_context_free does not free it.
void FreeIo(AVIOContext*& ctx) {
    if (ctx == nullptr) return;
    av_freep(&ctx->buffer);
    avio_context_free(&ctx);
}

// Putting the index at the front reads the file back while it writes it: the muxer asks for a
// second context on the same file, opened here for reading through the file routines.
struct ReadBack {
    FileIo io;
    AVIOContext* ctx = nullptr;
};

// The muxer's io_open callback. It refuses writing, and a second open while one is in use, since
// ReadBack holds a single context; the url is ignored because the path is already in back->io.
int OpenReadBack(AVFormatContext* s, AVIOContext** out, const char* /*url*/, int flags,
                 AVDictionary** /*options*/) {
    auto* back = static_cast<ReadBack*>(s->opaque);
    if ((flags & AVIO_FLAG_WRITE) != 0 || back->ctx != nullptr) return AVERROR(EINVAL);
    back->io.handle =
        platform::FileOpen(back->io.path, platform::kOpenRead | platform::kShareDenyNone);
    if (!platform::IsValid(back->io.handle)) return AVERROR(EIO);
    back->ctx = NewIo(&back->io, false);
    // The handle stays in back when this fails, and Release closes it.
    if (back->ctx == nullptr) return AVERROR(ENOMEM);
    *out = back->ctx;
    return 0;
}

int CloseReadBack(AVFormatContext* s, AVIOContext* ctx) {
    auto* back = static_cast<ReadBack*>(s->opaque);
    if (ctx != back->ctx) return 0;
    FreeIo(back->ctx);
    platform::FileClose(back->io.handle);  // only read: nothing of the file goes with it
    back->io.handle = platform::kInvalidFile;
    return 0;
}

// Sampling rates an ADTS header indexes; AAC's encoder takes these too.
constexpr std::array<int, 13> kAacRates = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                           22050, 16000, 12000, 11025, 8000,  7350};

// Asks for 7 bytes so that CopyAac may read the header fields. The mask checks the rest of the
// sync word and that the layer bits are zero, leaving the version and CRC bits free: FF F1 and FF
// F9 pass, while FF FB, MPEG layer III, does not.
bool IsAdts(const std::uint8_t* p, std::size_t size) {
    return size >= 7 && p[0] == 0xFF && (p[1] & 0xF6) == 0xF0;
}

// The MPEG audio layer of the first frame header in `p`, as FFmpeg's codec.
AVCodecID MpegAudioCodec(const std::uint8_t* p, std::size_t size) {
    for (std::size_t i = 0; i + 1 < size; ++i) {
        if (p[i] != 0xFF || (p[i + 1] & 0xE0) != 0xE0) continue;
        // The two layer bits count backwards: for FF FB, (0xFB >> 1) & 3 is 1, layer III. The
        // reserved value 0 is taken for a chance match and the scan goes on; with no header at
        // all, layer II is assumed.
        switch ((p[i + 1] >> 1) & 3) {
            case 3:
                return AV_CODEC_ID_MP1;
            case 2:
                return AV_CODEC_ID_MP2;
            case 1:
                return AV_CODEC_ID_MP3;
            default:
                break;
        }
    }
    return AV_CODEC_ID_MP2;
}

AVCodecID VideoCodecId(pb::VideoCodec codec) {
    switch (codec) {
        case pb::VideoCodec::kMpeg1:
            return AV_CODEC_ID_MPEG1VIDEO;
        case pb::VideoCodec::kMpeg2:
            return AV_CODEC_ID_MPEG2VIDEO;
        case pb::VideoCodec::kH264:
            return AV_CODEC_ID_H264;
        case pb::VideoCodec::kH265:
            return AV_CODEC_ID_HEVC;
        default:
            return AV_CODEC_ID_NONE;
    }
}

// A packet waiting for the file, its times in `base` (90 kHz for video, the sampling rate for
// audio), the 33-bit clock already unwrapped.
struct Waiting {
    // Owned by the queue until WritePacket takes it or Release frees it.
    AVPacket* packet = nullptr;
    bool video = true;
};

struct HeldPes {
    std::vector<std::uint8_t> data;
    std::int64_t pts = AV_NOPTS_VALUE;
    std::int64_t dts = AV_NOPTS_VALUE;
};

struct Chapter {
    std::int64_t start = 0;  // unwrapped 90 kHz
    std::string title;
};

}  // namespace

// The working state from splitter to muxer. The splitter's callback holds this object's address,
// so it has to stay where it was made; Mp4Writer keeps it behind a unique_ptr. The raw FFmpeg
// pointers are owned and are freed in Release; null means not made yet.
struct Mp4Writer::State {
    explicit State(platform::FileHandle file, std::string path)
        : splitter([this](const PesPayload& pes) { OnPes(pes); }) {
        io.handle = file;
        io.path = path;
        back.io.path = std::move(path);
    }
    ~State() { Release(); }

    void OnPes(const PesPayload& pes);
    void OnVideo(const PesPayload& pes, std::int64_t pts, std::int64_t dts);
    bool SetUpVideo();
    template <typename OnUnit>
    void Parse(AVCodecParserContext* parser, AVCodecContext* ctx, const std::uint8_t* data,
               std::size_t size, std::int64_t pts, std::int64_t dts, const char* what, OnUnit unit);
    void ParseVideo(const std::uint8_t* data, std::size_t size, std::int64_t pts, std::int64_t dts);
    void VideoFrame(const std::uint8_t* data, int size, std::int64_t pts, std::int64_t dts,
                    bool key);
    void OnAudio(const PesPayload& pes, std::int64_t pts);
    bool SetUpAudio(const PesPayload& pes);
    void ParseAudio(const std::uint8_t* data, std::size_t size, std::int64_t pts);
    void AudioFrame(const std::uint8_t* data, int size, std::int64_t pts);
    void CopyAac(const std::uint8_t* data, int size, std::int64_t pts);
    void Decode(AVPacket* packet);
    bool OpenEncoder(const AVFrame& decoded);
    void Convert(const AVFrame& decoded);
    void Encode(bool last);
    void WriteSilence(int samples);
    // The sample clock: where the next audio frame goes, kept on the stream's own times
    // (silence for a gap, samples dropped for an overlap, each when it is more than the
    // slack: the timestamps' own rounding).
    std::int64_t PlaceAudio(std::int64_t pts, int samples, int& drop);
    // 96 samples at 48000 Hz, 88 at 44100 Hz.
    std::int64_t AudioSlack() const { return audioRate / 500; }  // 2 ms
    void Submit(AVPacket* packet, bool video);
    void TryOpen(bool force);
    bool Open();
    std::int64_t IndexRoom() const;
    bool MarkIndexRoom();
    bool IndexFits() const;
    void WritePacket(AVPacket* packet, bool video);
    void AddChapters();
    std::int64_t Unwrap(std::uint64_t clock);
    void Fail(const std::string& reason);
    void Fail(const char* what, int code) { Fail(std::string(what) + ": " + ErrorText(code)); }
    void Release();

    FileIo io;
    ReadBack back;
    PesSplitter splitter;
    std::string failure;
    std::int64_t creationUs = 0;

    // The 33-bit clock, unwrapped against the last value seen of either stream.
    bool haveClock = false;
    std::uint64_t lastRaw = 0;
    std::int64_t lastValue = 0;

    // Video.
    std::uint8_t videoId = 0;
    std::vector<HeldPes> held;  // until the stream tells its codec and size
    std::size_t heldBytes = 0;
    pb::VideoParams params;
    AVCodecContext* videoCtx = nullptr;
    AVCodecParserContext* videoParser = nullptr;
    // Replaced when the stream states a rate; 3600 ticks of the 90 kHz clock are 1/25 second.
    std::int64_t frameTicks = 3600;
    std::int64_t firstDts = AV_NOPTS_VALUE;
    std::int64_t lastDts = AV_NOPTS_VALUE;
    std::int64_t endTicks = 0;
    std::uint64_t pictures = 0;

    // Audio: none, copied (AAC) or converted.
    Mp4Audio audio = Mp4Audio::kNone;
    // Set by the first audio PES that comes before the file is laid out; its kind and id then pick
    // the one audio stream that is followed.
    bool audioSeen = false;
    PesKind audioKind = PesKind::kMpegAudio;
    std::uint8_t audioId = 0;
    AVCodecContext* parseCtx = nullptr;
    AVCodecParserContext* audioParser = nullptr;
    AVCodecContext* decoder = nullptr;
    AVCodecContext* encoder = nullptr;
    SwrContext* resampler = nullptr;
    // Converted samples waiting to fill an AAC frame; the last of them lies just before
    // nextSample.
    AVAudioFifo* fifo = nullptr;
    AVFrame* decoded = nullptr;
    AVFrame* toEncode = nullptr;
    std::vector<std::uint8_t> asc;  // copied AAC: its configuration
    int audioRate = 0;
    int audioChannels = 0;
    bool audioReady = false;  // the track's parameters are known
    bool audioClock = false;
    std::int64_t nextSample = 0;  // in audioRate units, on the unwrapped clock

    // The file.
    AVFormatContext* format = nullptr;
    std::deque<Waiting> waiting;
    bool opened = false;
    int videoIndex = -1;
    int audioIndex = -1;
    std::int64_t origin = 0;  // 90 kHz: the file's time 0
    std::uint64_t audioPackets = 0;

    // The index's room at the front (0: none, the index is moved there at the end).
    std::int64_t expectedBytes = 0;
    int expectedRecordings = 0;
    std::int64_t fedBytes = 0;
    std::int64_t indexRoom = 0;

    std::vector<Chapter> chapters;
    // A second title given before a timed video PES arrives replaces the first.
    std::optional<std::string> pendingTitle;
};

// Adds the signed step from the last raw clock to the last result, which carries the value past
// the wrap: after 2^33 - 100, a raw clock of 50 gives 2^33 + 50. Video and audio share the one
// reference, so both stay on a single time line; separate ones could end up a whole wrap apart.
std::int64_t Mp4Writer::State::Unwrap(std::uint64_t clock) {
    if (!haveClock) {
        haveClock = true;
        lastRaw = clock;
        lastValue = static_cast<std::int64_t>(clock);
        return lastValue;
    }
    lastValue += pb::ClockDiff(clock, lastRaw);
    lastRaw = clock;
    return lastValue;
}

void Mp4Writer::State::Fail(const std::string& reason) {
    // The first reason is kept, as later ones tend to follow from it. An empty reason still gets a
    // text, because an empty failure means that all is well.
    if (failure.empty()) failure = reason.empty() ? "the MP4 could not be written" : reason;
}

void Mp4Writer::State::OnPes(const PesPayload& pes) {
    if (!failure.empty()) return;
    const std::int64_t pts = pes.pts ? Unwrap(*pes.pts) : AV_NOPTS_VALUE;
    const std::int64_t dts = pes.dts ? Unwrap(*pes.dts) : pts;
    if (pes.kind == PesKind::kVideo) {
        OnVideo(pes, pts, dts);
    } else {
        OnAudio(pes, pts);
    }
}

void Mp4Writer::State::OnVideo(const PesPayload& pes, std::int64_t pts, std::int64_t dts) {
    // The first video stream seen is the one written; 0 stands for none yet.
    if (videoId == 0) videoId = pes.streamId;
    if (pes.streamId != videoId) return;
    // The chapter starts at the first video PES that carries a time; one without leaves the title
    // waiting.
    if (pendingTitle && pts != AV_NOPTS_VALUE) {
        chapters.push_back({pts, std::move(*pendingTitle)});
        pendingTitle.reset();
    }
    if (videoParser != nullptr) {
        ParseVideo(pes.data, pes.size, pts, dts);
        return;
    }
    held.push_back({std::vector<std::uint8_t>(pes.data, pes.data + pes.size), pts, dts});
    heldBytes += pes.size;
    // SetUpVideo also returns true after failing with a reason of its own, so this message is left
    // for a codec or size still unknown after the probe bytes.
    if (!SetUpVideo() && heldBytes > kVideoProbeBytes)
        Fail("the video's codec is not one an MP4 carries here");
}

// Reads all held payloads joined together, again for each new PES, since the header that names
// codec and size may be split between two. False means not enough was seen yet; true means setup
// is settled, with failure set if it did not work.
bool Mp4Writer::State::SetUpVideo() {
    std::vector<std::uint8_t> head;
    for (const HeldPes& pes : held) head.insert(head.end(), pes.data.begin(), pes.data.end());
    const pb::VideoParams found = pb::ReadVideoParams(head.data(), head.size());
    const AVCodecID id = VideoCodecId(found.codec);
    if (id == AV_CODEC_ID_NONE || found.width == 0 || found.height == 0) return false;
    params = found;
    // One picture's length in ticks, at least 1: a rate of 30000/1001 gives 3003.
    if (params.rateNum > 0 && params.rateDen > 0)
        frameTicks = std::max<std::int64_t>(
            1, av_rescale(pb::kTicksPerSecond, params.rateDen, params.rateNum));
    videoCtx = avcodec_alloc_context3(nullptr);
    videoParser = av_parser_init(id);
    if (videoCtx == nullptr || videoParser == nullptr) {
        Fail("the video's parser is missing");
        return true;
    }
    // This context serves the parser and later gives Open its codec id; no video decoder is
    // opened.
    videoCtx->codec_id = id;
    videoCtx->codec_type = AVMEDIA_TYPE_VIDEO;
    std::vector<HeldPes> replay;
    replay.swap(held);
    heldBytes = 0;
    for (const HeldPes& pes : replay)
        ParseVideo(pes.data.data(), pes.data.size(), pes.pts, pes.dts);
    return true;
}

// Feeds `data` through `parser` (no data: the end, for the unit the parser still holds), handing
// each unit it completes to `unit`; the PES's times go with the unit it starts.
template <typename OnUnit>
void Mp4Writer::State::Parse(AVCodecParserContext* parser, AVCodecContext* ctx,
                             const std::uint8_t* data, std::size_t size, std::int64_t pts,
                             std::int64_t dts, const char* what, OnUnit unit) {
    const bool flush = data == nullptr;
    while (failure.empty() && (flush || size > 0)) {
        std::uint8_t* out = nullptr;
        int outSize = 0;
        const int used =
            av_parser_parse2(parser, ctx, &out, &outSize, data,
                             static_cast<int>(std::min<std::size_t>(size, INT_MAX)), pts, dts, 0);
        if (used < 0) {
            Fail(what, used);
            return;
        }
        // The times belong to the unit that starts this PES; passed again with the remaining
        // bytes, they would also be put on later units.
        pts = dts = AV_NOPTS_VALUE;
        if (!flush) {
            data += used;
            size -= static_cast<std::size_t>(used);
        }
        if (outSize > 0) unit(out, outSize);
        // In a flush data stays null and size 0, so it is this test that ends the loop, once the
        // parser has nothing left.
        if (flush && outSize == 0) return;
    }
}

void Mp4Writer::State::ParseVideo(const std::uint8_t* data, std::size_t size, std::int64_t pts,
                                  std::int64_t dts) {
    Parse(videoParser, videoCtx, data, size, pts, dts, "the video could not be parsed",
          [this](const std::uint8_t* out, int outSize) {
              const bool key =
                  videoParser->key_frame == 1 ||
                  (videoParser->key_frame == -1 && videoParser->pict_type == AV_PICTURE_TYPE_I);
              // The parser's own times are those of the unit it completed, which may have begun in
              // an earlier PES; pts and dts here belong to the data being fed.
              VideoFrame(out, outSize, videoParser->pts, videoParser->dts, key);
          });
}

void Mp4Writer::State::VideoFrame(const std::uint8_t* data, int size, std::int64_t pts,
                                  std::int64_t dts, bool key) {
    // A picture without times follows the one before it.
    if (dts == AV_NOPTS_VALUE) dts = pts;
    if (dts == AV_NOPTS_VALUE) dts = lastDts == AV_NOPTS_VALUE ? 0 : lastDts + frameTicks;
    // The muxer refuses decoding times that do not rise, so an equal or earlier one goes one tick
    // after the last: 7000 after 7200 becomes 7201. It also refuses a display time before the
    // decoding time, hence the next line.
    if (lastDts != AV_NOPTS_VALUE && dts <= lastDts) dts = lastDts + 1;
    if (pts == AV_NOPTS_VALUE || pts < dts) pts = dts;
    if (firstDts == AV_NOPTS_VALUE) firstDts = dts;
    lastDts = dts;
    endTicks = std::max(endTicks, pts + frameTicks);
    AVPacket* packet = av_packet_alloc();
    if (packet == nullptr || av_new_packet(packet, size) < 0) {
        av_packet_free(&packet);
        Fail("out of memory");
        return;
    }
    // Copied because the parser's output lasts only until its next call, while the packet may wait
    // in the queue.
    std::memcpy(packet->data, data, static_cast<std::size_t>(size));
    packet->pts = pts;
    packet->dts = dts;
    packet->duration = frameTicks;
    if (key) packet->flags |= AV_PKT_FLAG_KEY;
    // Counted before Submit, because TryOpen does nothing while there are no pictures.
    ++pictures;
    Submit(packet, true);
}

void Mp4Writer::State::OnAudio(const PesPayload& pes, std::int64_t pts) {
    if (!audioSeen) {
        // Audio that begins after the file was laid out has no track to go to.
        if (opened) return;
        audioSeen = true;
        audioKind = pes.kind;
        audioId = pes.streamId;
        if (!SetUpAudio(pes)) return;
    }
    // One audio stream is carried, the first that came; other kinds and ids are dropped.
    if (pes.kind != audioKind || pes.streamId != audioId || audio == Mp4Audio::kNone) return;
    if (audioParser == nullptr) {
        // LPCM: every packet is whole samples, big-endian.
        std::vector<std::uint8_t> samples(pes.data, pes.data + (pes.size & ~std::size_t{1}));
        for (std::size_t i = 0; i + 1 < samples.size(); i += 2)
            std::swap(samples[i], samples[i + 1]);
        AudioFrame(samples.data(), static_cast<int>(samples.size()), pts);
        return;
    }
    ParseAudio(pes.data, pes.size, pts);
}

// Picks copying or conversion from the first payload, then makes the parser and, for conversion,
// the decoder. The encoder waits for the first decoded frame, which tells the real rate and
// channels. Each false return has failure set.
bool Mp4Writer::State::SetUpAudio(const PesPayload& pes) {
    AVCodecID id = AV_CODEC_ID_NONE;
    if (pes.kind == PesKind::kMpegAudio) {
        // The same kind of PES may carry AAC: an ADTS header at the payload's very start means
        // AAC, otherwise the layer is read from the first frame header.
        id = IsAdts(pes.data, pes.size) ? AV_CODEC_ID_AAC : MpegAudioCodec(pes.data, pes.size);
    } else if (pes.kind == PesKind::kAc3) {
        id = AV_CODEC_ID_AC3;
    } else {
        // DVD LPCM, 16-bit big-endian samples: turned little-endian here for the plain PCM
        // decoder. 20- and 24-bit samples are not carried.
        if ((pes.lpcmFormat >> 6) != 0) {
            Fail("LPCM audio of more than 16 bits is not carried");
            return false;
        }
        id = AV_CODEC_ID_PCM_S16LE;
    }
    audio = id == AV_CODEC_ID_AAC ? Mp4Audio::kCopied : Mp4Audio::kConverted;
    parseCtx = avcodec_alloc_context3(nullptr);
    if (parseCtx == nullptr) {
        Fail("out of memory");
        return false;
    }
    parseCtx->codec_id = id;
    parseCtx->codec_type = AVMEDIA_TYPE_AUDIO;
    // PCM has no frames to look for, so audioParser stays null, which is how OnAudio recognises
    // LPCM.
    if (id != AV_CODEC_ID_PCM_S16LE) {
        audioParser = av_parser_init(id);
        if (audioParser == nullptr) {
            Fail("the audio's parser is missing");
            return false;
        }
    }
    if (audio == Mp4Audio::kCopied) return true;
    const AVCodec* codec = avcodec_find_decoder(id);
    decoder = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
    if (decoder == nullptr) {
        // A build of the library may lack a decoder (Windows' has none for MPEG audio layer
        // I): the reason names the audio, so the user can tell why.
        const AVCodecDescriptor* described = avcodec_descriptor_get(id);
        Fail(std::string("this build has no decoder for its audio, ") +
             (described != nullptr && described->long_name != nullptr ? described->long_name
                                                                      : avcodec_get_name(id)));
        return false;
    }
    // Packet times are in stream ticks; the decoder needs that unit to work out times for its
    // frames.
    decoder->pkt_timebase = kClockBase;
    if (id == AV_CODEC_ID_PCM_S16LE) {
        // The substream header's format byte gives the rate and the channels.
        const int rates[4] = {48000, 96000, 44100, 32000};
        // Bits 4 and 5 pick the rate and the low three bits are the channels less one: 0x01 is
        // 48000 Hz with two channels.
        decoder->sample_rate = rates[(pes.lpcmFormat >> 4) & 3];
        av_channel_layout_default(&decoder->ch_layout, (pes.lpcmFormat & 7) + 1);
    }
    const int opened_ = avcodec_open2(decoder, codec, nullptr);
    if (opened_ < 0) {
        Fail("the audio could not be decoded", opened_);
        return false;
    }
    decoded = av_frame_alloc();
    toEncode = av_frame_alloc();
    if (decoded == nullptr || toEncode == nullptr) Fail("out of memory");
    return failure.empty();
}

void Mp4Writer::State::ParseAudio(const std::uint8_t* data, std::size_t size, std::int64_t pts) {
    Parse(audioParser, parseCtx, data, size, pts, pts, "the audio could not be parsed",
          [this](const std::uint8_t* out, int outSize) {
              AudioFrame(out, outSize, audioParser->pts);
          });
}

void Mp4Writer::State::AudioFrame(const std::uint8_t* data, int size, std::int64_t pts) {
    if (audio == Mp4Audio::kCopied) {
        CopyAac(data, size, pts);
        return;
    }
    AVPacket* packet = av_packet_alloc();
    if (packet == nullptr || av_new_packet(packet, size) < 0) {
        av_packet_free(&packet);
        Fail("out of memory");
        return;
    }
    std::memcpy(packet->data, data, static_cast<std::size_t>(size));
    packet->pts = packet->dts = pts;
    Decode(packet);
    // The decoder keeps its own reference to what it needs, so the packet is freed here whether it
    // was accepted or not.
    av_packet_free(&packet);
}

// ADTS frames lose their header; the first one gives the track's configuration.
void Mp4Writer::State::CopyAac(const std::uint8_t* data, int size, std::int64_t pts) {
    if (!IsAdts(data, static_cast<std::size_t>(size))) return;
    // The bit is 1 when there is no CRC: the header then has 7 bytes, otherwise 9 with the two CRC
    // bytes.
    const int header = (data[1] & 1) != 0 ? 7 : 9;
    const int rateIndex = (data[2] >> 2) & 0xF;
    const int channels = ((data[2] & 1) << 2) | (data[3] >> 6);
    // Rate indexes 13 to 15 have no entry in the table; such a frame, or one with nothing after
    // its header, is left out and the run goes on.
    if (size <= header || rateIndex >= static_cast<int>(kAacRates.size())) return;
    if (!audioReady) {
        const int objectType = (data[2] >> 6) + 1;
        // The track's AAC configuration: five bits of object type, four of rate index, four of
        // channels. AAC-LC (2) at 48000 Hz (index 3) in stereo gives 0x11 0x90.
        asc = {static_cast<std::uint8_t>((objectType << 3) | (rateIndex >> 1)),
               static_cast<std::uint8_t>(((rateIndex & 1) << 7) | (channels << 3))};
        audioRate = kAacRates[static_cast<std::size_t>(rateIndex)];
        // A channel field of 0 leaves the layout to the stream itself; the track is then declared
        // with one channel.
        audioChannels = std::max(channels, 1);
        audioReady = true;
    }
    int drop = 0;
    // Kept because PlaceAudio moves the clock by only part of a frame when it asks for a drop, and
    // a copied frame goes in whole or not at all.
    const std::int64_t before = nextSample;
    // After a gap the frame just gets its later time; nothing is written in between, whereas
    // Convert fills the gap with silence.
    const std::int64_t at = PlaceAudio(pts, kAacFrame, drop);
    if (drop > 0) {
        // A frame cannot be cut: one mostly under the one before is left out, one mostly its
        // own follows the one before.
        nextSample = drop > kAacFrame / 2 ? before : before + kAacFrame;
        // With 600 samples of overlap the frame is left out and the clock stays; with 400 it is
        // written at the old clock value and the clock moves on by 1024.
        if (drop > kAacFrame / 2) return;
    }
    AVPacket* packet = av_packet_alloc();
    if (packet == nullptr || av_new_packet(packet, size - header) < 0) {
        av_packet_free(&packet);
        Fail("out of memory");
        return;
    }
    std::memcpy(packet->data, data + header, static_cast<std::size_t>(size - header));
    packet->pts = packet->dts = at;
    packet->duration = kAacFrame;
    packet->flags |= AV_PKT_FLAG_KEY;
    Submit(packet, false);
}

// Returns where the samples go and moves the clock past them. At 48000 Hz with the clock at 48000,
// a stated 48050 is within the slack and the samples go to 48000; a stated 49000 moves the clock
// there first; a stated 47500 with 1024 samples sets drop to 500, returns 48000 and moves the
// clock on by 524.
std::int64_t Mp4Writer::State::PlaceAudio(std::int64_t pts, int samples, int& drop) {
    drop = 0;
    if (pts != AV_NOPTS_VALUE) {
        const std::int64_t stated = av_rescale(pts, audioRate, pb::kTicksPerSecond);
        if (!audioClock) {
            audioClock = true;
            nextSample = stated;
        } else if (stated - nextSample > AudioSlack()) {
            nextSample = stated;  // a gap: the next samples go where they belong
        } else if (nextSample - stated > AudioSlack()) {
            drop = static_cast<int>(std::min<std::int64_t>(nextSample - stated, samples));
            // Wholly covered by samples already placed: the clock stays, and both callers write
            // nothing.
            if (drop >= samples) return nextSample;
        }
    } else if (!audioClock) {
        // No time and no clock yet: the audio starts at the last picture's decoding time, or at 0
        // without one.
        audioClock = true;
        nextSample =
            lastDts == AV_NOPTS_VALUE ? 0 : av_rescale(lastDts, audioRate, pb::kTicksPerSecond);
    }
    const std::int64_t at = nextSample;
    nextSample += samples - drop;
    return at;
}

void Mp4Writer::State::Decode(AVPacket* packet) {
    // The null packet from Finish starts draining, so the loop below also collects frames the
    // decoder held back.
    int sent = avcodec_send_packet(decoder, packet);
    if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_EOF) return;  // a bad frame
    while (failure.empty()) {
        const int got = avcodec_receive_frame(decoder, decoded);
        if (got < 0) break;
        if (encoder == nullptr && !OpenEncoder(*decoded)) {
            av_frame_unref(decoded);
            return;
        }
        Convert(*decoded);
        av_frame_unref(decoded);
    }
}

// Makes encoder, resampler and queue from the first decoded frame, and only then sets audioReady,
// which lets TryOpen lay out the file with an audio track.
bool Mp4Writer::State::OpenEncoder(const AVFrame& frame) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    encoder = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
    if (encoder == nullptr) {
        Fail("the AAC encoder is missing");
        return false;
    }
    const bool rateKnown =
        std::find(kAacRates.begin(), kAacRates.end(), frame.sample_rate) != kAacRates.end();
    // A rate outside the table is resampled to 48000 Hz, and more than two channels are mixed
    // down: six become two, encoded at 192000 bits per second.
    audioRate = rateKnown ? frame.sample_rate : 48000;
    audioChannels = std::min(frame.ch_layout.nb_channels, 2);
    encoder->sample_rate = audioRate;
    encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&encoder->ch_layout, audioChannels);
    encoder->bit_rate = 96000 * audioChannels;
    encoder->time_base = AVRational{1, audioRate};
    // MP4 keeps the AAC configuration in the index and not in the packets; with this flag the
    // encoder puts it in extradata, which Open copies to the track.
    encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int result = avcodec_open2(encoder, codec, nullptr);
    if (result < 0) {
        Fail("the AAC encoder could not start", result);
        return false;
    }
    AVChannelLayout input{};
    av_channel_layout_copy(&input, &frame.ch_layout);
    result = swr_alloc_set_opts2(&resampler, &encoder->ch_layout, encoder->sample_fmt, audioRate,
                                 &input, static_cast<AVSampleFormat>(frame.format),
                                 frame.sample_rate, 0, nullptr);
    av_channel_layout_uninit(&input);
    if (result >= 0) result = swr_init(resampler);
    if (result < 0) {
        Fail("the audio could not be converted", result);
        return false;
    }
    // Four frames are only the starting room; the queue grows when a write needs more.
    fifo = av_audio_fifo_alloc(encoder->sample_fmt, audioChannels, kAacFrame * 4);
    if (fifo == nullptr) {
        Fail("out of memory");
        return false;
    }
    audioReady = true;
    return true;
}

void Mp4Writer::State::Convert(const AVFrame& frame) {
    // An upper bound that also counts samples the resampler still holds from earlier calls.
    const int capacity = swr_get_out_samples(resampler, frame.nb_samples);
    std::vector<std::uint8_t*> planes(static_cast<std::size_t>(audioChannels), nullptr);
    if (av_samples_alloc(planes.data(), nullptr, audioChannels, capacity, encoder->sample_fmt, 0) <
        0) {
        Fail("out of memory");
        return;
    }
    const int made =
        swr_convert(resampler, planes.data(), capacity,
                    const_cast<const std::uint8_t**>(frame.extended_data), frame.nb_samples);
    // Where these samples belong: the frame's own time. A gap before it is filled with
    // silence, so the queue stays one run of samples; an overlap drops its first samples.
    const std::int64_t pts = frame.pts;
    if (made > 0) {
        // Taken before PlaceAudio moves the clock: the way from here to the new place is the gap
        // to fill. A clock that had not started has no gap, whatever its value.
        const std::int64_t before = nextSample;
        const bool started = audioClock;
        int drop = 0;
        const std::int64_t at = PlaceAudio(pts, made, drop);
        if (started && at > before) WriteSilence(static_cast<int>(at - before));
        if (drop < made) {
            std::vector<std::uint8_t*> from(planes.size());
            const int bytes = av_get_bytes_per_sample(encoder->sample_fmt);
            // The samples are planar, one buffer per channel, so each plane is moved on by the
            // same number of samples.
            for (std::size_t c = 0; c < planes.size(); ++c) from[c] = planes[c] + drop * bytes;
            av_audio_fifo_write(fifo, reinterpret_cast<void**>(from.data()), made - drop);
        }
    }
    // One allocation holds all planes and starts at the first pointer, so freeing that one frees
    // them all.
    av_freep(&planes[0]);
    Encode(false);
}

// Only fills the queue; PlaceAudio has already moved the clock over the gap.
void Mp4Writer::State::WriteSilence(int samples) {
    std::vector<std::uint8_t*> silence(static_cast<std::size_t>(audioChannels), nullptr);
    if (av_samples_alloc(silence.data(), nullptr, audioChannels, samples, encoder->sample_fmt, 0) <
        0) {
        Fail("out of memory");
        return;
    }
    av_samples_set_silence(silence.data(), 0, samples, audioChannels, encoder->sample_fmt);
    av_audio_fifo_write(fifo, reinterpret_cast<void**>(silence.data()), samples);
    av_freep(&silence[0]);
}

// Gives the encoder blocks of 1024 samples: 2500 queued make two and leave 452 waiting. With last
// set, the short rest goes too and the encoder is drained, after which it takes no more.
void Mp4Writer::State::Encode(bool last) {
    while (failure.empty()) {
        const int queued = av_audio_fifo_size(fifo);
        if (queued == 0 || (queued < kAacFrame && !last)) break;
        const int count = std::min(queued, kAacFrame);
        // The encoder may still hold the previous buffer, so each round lets go of it and gets a
        // fresh one.
        av_frame_unref(toEncode);
        toEncode->nb_samples = count;
        toEncode->format = encoder->sample_fmt;
        toEncode->sample_rate = audioRate;
        av_channel_layout_copy(&toEncode->ch_layout, &encoder->ch_layout);
        if (av_frame_get_buffer(toEncode, 0) < 0) {
            Fail("out of memory");
            return;
        }
        av_audio_fifo_read(fifo, reinterpret_cast<void**>(toEncode->data), count);
        // The queue's first sample sits this far behind the clock's next.
        toEncode->pts = nextSample - queued;
        const int sent = avcodec_send_frame(encoder, toEncode);
        if (sent < 0) {
            Fail("the audio could not be encoded", sent);
            return;
        }
        // One frame in may give no packet or several, so the encoder is asked until it has none.
        for (;;) {
            AVPacket* packet = av_packet_alloc();
            if (packet == nullptr || avcodec_receive_packet(encoder, packet) < 0) {
                av_packet_free(&packet);
                break;
            }
            Submit(packet, false);
        }
    }
    if (last && failure.empty()) {
        avcodec_send_frame(encoder, nullptr);
        for (;;) {
            AVPacket* packet = av_packet_alloc();
            if (packet == nullptr || avcodec_receive_packet(encoder, packet) < 0) {
                av_packet_free(&packet);
                break;
            }
            Submit(packet, false);
        }
    }
}

// Takes the packet over. Until the file is laid out it waits in order of arrival, and each new one
// may be what TryOpen was waiting for.
void Mp4Writer::State::Submit(AVPacket* packet, bool video) {
    if (opened) {
        WritePacket(packet, video);
        return;
    }
    waiting.push_back({packet, video});
    TryOpen(false);
}

void Mp4Writer::State::TryOpen(bool force) {
    // Without pictures no file is begun, even when forced; Finish then reports it.
    if (opened || !failure.empty() || pictures == 0) return;
    // A second of pictures also tells how many samples the join's bytes hold, which sizes the
    // index's room.
    const bool secondSeen = lastDts - firstDts >= kAudioWaitTicks;
    // Audio that was seen has to give its parameters, however long that takes; with none seen, a
    // second of pictures settles that there is no track.
    const bool audioDecided = audioSeen ? audioReady : secondSeen;
    if (!force && (!audioDecided || (expectedBytes > 0 && !secondSeen))) return;
    // Reached only when forced: audio that never gave its parameters gets no track.
    if (audioSeen && !audioReady) audio = Mp4Audio::kNone;
    if (!Open()) return;
    opened = true;
    while (!waiting.empty() && failure.empty()) {
        // Taken out of the queue before writing: WritePacket frees the packet on every path and
        // Release frees what is still queued, so it must not be in both hands.
        Waiting next = waiting.front();
        waiting.pop_front();
        WritePacket(next.packet, next.video);
    }
}

// Builds the muxer, its tracks and the header. Tracks cannot be added once the header is written,
// which is why TryOpen waits. On failure the half-built parts are left for Release.
bool Mp4Writer::State::Open() {
    int result = avformat_alloc_output_context2(&format, nullptr, "mp4", nullptr);
    if (result < 0) {
        Fail("the MP4 writer is missing", result);
        return false;
    }
    format->pb = NewIo(&io, true);
    if (format->pb == nullptr) {
        Fail("out of memory");
        return false;
    }
    // Tells the library that the context is not its own to close; Release frees it.
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Whole buffers go to the file, not one write per packet.
    format->flush_packets = 0;
    // The muxer hands this url to io_open when it reads the file back. avformat_free_context frees
    // it, so it has to be a copy from FFmpeg's allocator.
    format->url = av_strdup(back.io.path.c_str());
    format->opaque = &back;
    format->io_open = OpenReadBack;
    format->io_close2 = CloseReadBack;

    AVStream* video = avformat_new_stream(format, nullptr);
    if (video == nullptr) {
        Fail("out of memory");
        return false;
    }
    videoIndex = video->index;
    // Only a wish: avformat_write_header may choose another base, so WritePacket reads the final
    // one from the stream.
    video->time_base = kClockBase;
    video->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    video->codecpar->codec_id = videoCtx->codec_id;
    video->codecpar->width = params.width;
    video->codecpar->height = params.height;
    if (params.rateNum > 0 && params.rateDen > 0) {
        video->avg_frame_rate =
            AVRational{static_cast<int>(params.rateNum), static_cast<int>(params.rateDen)};
    }
    if (audio != Mp4Audio::kNone) {
        AVStream* sound = avformat_new_stream(format, nullptr);
        if (sound == nullptr) {
            Fail("out of memory");
            return false;
        }
        audioIndex = sound->index;
        sound->time_base = AVRational{1, audioRate};
        // Converted audio takes its parameters from the encoder; copied AAC has none, so they are
        // filled in from its first ADTS header.
        if (encoder != nullptr) {
            avcodec_parameters_from_context(sound->codecpar, encoder);
        } else {
            sound->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
            sound->codecpar->codec_id = AV_CODEC_ID_AAC;
            sound->codecpar->sample_rate = audioRate;
            sound->codecpar->frame_size = kAacFrame;
            av_channel_layout_default(&sound->codecpar->ch_layout, audioChannels);
            // FFmpeg's readers may run past the end of extradata, so zeroed padding has to follow
            // it. The stream owns and frees the buffer.
            sound->codecpar->extradata =
                static_cast<std::uint8_t*>(av_mallocz(asc.size() + AV_INPUT_BUFFER_PADDING_SIZE));
            if (sound->codecpar->extradata == nullptr) {
                Fail("out of memory");
                return false;
            }
            std::memcpy(sound->codecpar->extradata, asc.data(), asc.size());
            sound->codecpar->extradata_size = static_cast<int>(asc.size());
        }
    }
    // The chapters are given at the end only, when all are known: the muxer then writes them
    // in the index (chpl), and lays out no chapter track that would hold the first alone.
    if (creationUs != 0) {
        const std::time_t seconds = static_cast<std::time_t>(creationUs / 1000000);
        std::tm tm{};
        if (platform::UtcCalendar(seconds, tm)) {
            std::array<char, 32> text{};
            std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%S.000000Z", &tm);
            av_dict_set(&format->metadata, "creation_time", text.data(), 0);
        }
    }

    // The file's time 0 is its earliest packet.
    origin = INT64_MAX;
    // Audio times are in samples and become ticks for the comparison: 48000 samples at 48000 Hz
    // are 90000 ticks.
    for (const Waiting& w : waiting) {
        const std::int64_t t =
            w.video ? w.packet->dts : av_rescale(w.packet->dts, pb::kTicksPerSecond, audioRate);
        origin = std::min(origin, t);
    }
    if (origin == INT64_MAX) origin = 0;

    AVDictionary* options = nullptr;
    indexRoom = IndexRoom();
    // With a room the muxer leaves that many bytes free near the front for the index; without one
    // it writes the index last and then shifts the data to put it first.
    if (indexRoom > 0) {
        av_dict_set_int(&options, "moov_size", indexRoom, 0);
    } else {
        av_dict_set(&options, "movflags", "+faststart", 0);
    }
    result = avformat_write_header(format, &options);
    av_dict_free(&options);
    if (result < 0) {
        Fail(io.error.empty() ? "the MP4 could not be begun: " + ErrorText(result) : io.error);
        return false;
    }
    return indexRoom == 0 || MarkIndexRoom();
}

// The samples of the first second, counted the way the index will count them (audio by its
// time, since the encoder's first frames lag), against the bytes that gave them.
std::int64_t Mp4Writer::State::IndexRoom() const {
    std::uint64_t samples = pictures;
    if (audio != Mp4Audio::kNone && audioRate > 0 && lastDts > firstDts) {
        // 26 pictures at 25 per second span 93600 ticks, which at 48000 Hz make 49 audio frames;
        // with the one to spare that is 76 samples in all.
        samples += static_cast<std::uint64_t>(av_rescale(lastDts - firstDts + frameTicks, audioRate,
                                                         pb::kTicksPerSecond * kAacFrame) +
                                              1);
    }
    return Mp4IndexRoom(samples, fedBytes, expectedBytes, expectedRecordings, kConfigAllowance);
}

// The room is skipped, not written: a box header makes it a free box, which it stays (after
// the index) when the index fits, and also when the index is moved to the front at the end.
bool Mp4Writer::State::MarkIndexRoom() {
    // The header has to be in the file, not in the context's buffer, before the start of the file
    // is read and patched.
    avio_flush(format->pb);
    // The context goes on writing from here without seeking, so the handle must be back at this
    // position when the method succeeds.
    const std::int64_t end = platform::FileSeek(io.handle, 0, platform::kSeekCurrent);
    std::array<std::uint8_t, 8> head{};
    const bool read = end > 0 && platform::FileSeek(io.handle, 0, platform::kSeekBegin) == 0 &&
                      platform::FileRead(io.handle, head.data(), 8).value == 8;
    // The room begins right after the file type box.
    const std::uint32_t at = (std::uint32_t{head[0]} << 24) | (std::uint32_t{head[1]} << 16) |
                             (std::uint32_t{head[2]} << 8) | head[3];
    // Unless the file begins with its type box and the room ends within what was written, the
    // patch would hit other data.
    if (format->pb->error < 0 || !read || std::memcmp(head.data() + 4, "ftyp", 4) != 0 ||
        at + indexRoom > end) {
        Fail(io.error.empty() ? "the MP4's index could not be given room" : io.error);
        return false;
    }
    // A box starts with its length, big-endian and counting these 8 bytes: a room of 65536 begins
    // 00 01 00 00.
    const auto room = static_cast<std::uint32_t>(indexRoom);
    std::array<std::uint8_t, 8> box{static_cast<std::uint8_t>(room >> 24),
                                    static_cast<std::uint8_t>(room >> 16),
                                    static_cast<std::uint8_t>(room >> 8),
                                    static_cast<std::uint8_t>(room),
                                    'f',
                                    'r',
                                    'e',
                                    'e'};
    // Goes to the file directly, around the context, whose own idea of its position must not
    // change.
    if (platform::FileSeek(io.handle, at, platform::kSeekBegin) != at ||
        IoWrite(&io, box.data(), 8) != 8 ||
        platform::FileSeek(io.handle, end, platform::kSeekBegin) != end) {
        Fail(io.error.empty() ? "the MP4's index could not be given room" : io.error);
        return false;
    }
    return true;
}

// Whether the index is sure to fit its room, every table at its least compact.
bool Mp4Writer::State::IndexFits() const {
    // The real configuration sizes are known by now and take the place of the allowance used when
    // the room was chosen.
    std::uint64_t config = 0;
    for (unsigned i = 0; i < format->nb_streams; ++i)
        config += static_cast<std::uint64_t>(format->streams[i]->codecpar->extradata_size);
    // The room also holds the free box's own header after the index.
    return Mp4IndexBound(pictures + audioPackets, chapters.size(), config) + 8 <= indexRoom;
}

void Mp4Writer::State::AddChapters() {
    if (format == nullptr || chapters.empty()) return;
    for (std::size_t i = format->nb_chapters; i < chapters.size(); ++i) {
        auto* chapter = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
        // Running out of memory here costs chapters, not the file: no failure is set.
        if (chapter == nullptr) return;
        chapter->id = static_cast<std::int64_t>(i) + 1;
        chapter->time_base = kClockBase;
        av_dict_set(&chapter->metadata, "title", chapters[i].title.c_str(), 0);
        int count = static_cast<int>(format->nb_chapters);
        av_dynarray_add(&format->chapters, &count, chapter);
        format->nb_chapters = static_cast<unsigned>(count);
    }
    for (std::size_t i = 0; i < format->nb_chapters; ++i) {
        AVChapter* chapter = format->chapters[i];
        // The first chapter begins at 0 whatever its own time, so no picture lies before it. Each
        // ends where the next begins, the last with the last picture. With origin 9000 and starts
        // 12600 and 99000, the first runs from 0 to 90000.
        chapter->start = i == 0 ? 0 : std::max<std::int64_t>(0, chapters[i].start - origin);
        chapter->end = i + 1 < chapters.size() ? chapters[i + 1].start - origin
                                               : std::max(endTicks - origin, chapter->start);
    }
}

void Mp4Writer::State::WritePacket(AVPacket* packet, bool video) {
    // After a failure, or without an audio track, the packet is still freed here, as callers have
    // given it up.
    if (!failure.empty() || (!video && audioIndex < 0)) {
        av_packet_free(&packet);
        return;
    }
    if (!video) ++audioPackets;
    AVStream* stream = format->streams[video ? videoIndex : audioIndex];
    const AVRational from = video ? kClockBase : AVRational{1, audioRate};
    // The origin is in ticks; for audio it is turned into samples, so both tracks move by the same
    // time.
    const std::int64_t shift = video ? origin : av_rescale(origin, audioRate, pb::kTicksPerSecond);
    packet->pts -= shift;
    packet->dts -= shift;
    packet->stream_index = stream->index;
    av_packet_rescale_ts(packet, from, stream->time_base);
    // The muxer takes the data over and may hold it until the other track catches up; what is
    // freed next is the emptied packet.
    const int result = av_interleaved_write_frame(format, packet);
    av_packet_free(&packet);
    if (result < 0)
        Fail(io.error.empty() ? "the MP4 could not be written: " + ErrorText(result) : io.error);
}

// Runs at the end of Finish and again from the destructor, so what is freed is also set to null or
// invalid and the second run finds nothing.
void Mp4Writer::State::Release() {
    for (Waiting& w : waiting) av_packet_free(&w.packet);
    waiting.clear();
    if (format != nullptr) {
        // A custom context is not freed with the format, so it has to go first, while format still
        // points to it.
        FreeIo(format->pb);
        avformat_free_context(format);
        format = nullptr;
    }
    FreeIo(back.ctx);
    if (platform::IsValid(back.io.handle)) platform::FileClose(back.io.handle);
    back.io.handle = platform::kInvalidFile;
    av_parser_close(videoParser);
    videoParser = nullptr;
    av_parser_close(audioParser);
    audioParser = nullptr;
    avcodec_free_context(&videoCtx);
    avcodec_free_context(&parseCtx);
    avcodec_free_context(&decoder);
    avcodec_free_context(&encoder);
    swr_free(&resampler);
    if (fifo != nullptr) av_audio_fifo_free(fifo);
    fifo = nullptr;
    av_frame_free(&decoded);
    av_frame_free(&toEncode);
}

Mp4Writer::Mp4Writer(platform::FileHandle file, std::string path)
    : state_(std::make_unique<State>(file, std::move(path))) {
    // The writer says what went wrong in its result; the library's own lines would only
    // clutter the program's output.
    av_log_set_level(AV_LOG_QUIET);
}

// Defined here, where State is complete, because unique_ptr needs that to delete it.
Mp4Writer::~Mp4Writer() = default;

// Counts only when given before the file is laid out, as Open reads it once.
void Mp4Writer::SetCreationTime(std::int64_t unixMicros) {
    state_->creationUs = unixMicros;
}

void Mp4Writer::BeginChapter(const std::string& title) {
    state_->pendingTitle = title;
}

// Has to come before the file is laid out. A positive size makes TryOpen wait for a second of
// pictures, from which the index's room is worked out.
void Mp4Writer::ExpectSize(std::int64_t bytes, int recordings) {
    state_->expectedBytes = bytes;
    state_->expectedRecordings = recordings;
}

void Mp4Writer::Feed(const void* data, std::size_t size) {
    if (!state_->failure.empty() || size == 0) return;
    // Added first, since the splitter may lead all the way to Open, which reads this count.
    state_->fedBytes += static_cast<std::int64_t>(size);
    state_->splitter.Feed(static_cast<const std::uint8_t*>(data), size);
}

const std::string& Mp4Writer::Failure() const {
    return state_->failure;
}

Mp4Audio Mp4Writer::Audio() const {
    return state_->audio;
}

bool Mp4Writer::HasPictures() const {
    return state_->pictures > 0;
}

// Each stage may still hand something to the next, so the parsers end before the decoder, the
// decoder before the encoder, and all of them before the trailer. Release then frees the parsers
// and the muxer, so nothing may be fed afterwards.
Mp4Result Mp4Writer::Finish() {
    State& s = *state_;
    if (s.failure.empty() && s.videoParser == nullptr) s.Fail("no picture to write");
    if (s.failure.empty()) s.ParseVideo(nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE);
    if (s.failure.empty() && s.audioParser != nullptr) s.ParseAudio(nullptr, 0, AV_NOPTS_VALUE);
    if (s.failure.empty() && s.decoder != nullptr) {
        s.Decode(nullptr);
        if (s.encoder != nullptr) s.Encode(true);
    }
    // A join shorter than a second, or one whose audio never gave its parameters, still has all
    // its packets in the queue.
    if (s.failure.empty()) s.TryOpen(true);
    if (s.failure.empty() && !s.opened) s.Fail("no picture to write");
    if (s.failure.empty()) {
        s.AddChapters();
        // An index larger than its room is moved to the front by rewriting the file.
        int result = 0;
        if (s.indexRoom > 0 && !s.IndexFits()) {
            // The room stays as a free box after the index; the muxer moves the data from
            // the room's start, which is where the index then goes.
            result = av_opt_set_int(s.format->priv_data, "moov_size", 0, 0);
            if (result >= 0) result = av_opt_set(s.format->priv_data, "movflags", "+faststart", 0);
        }
        if (result >= 0) result = av_write_trailer(s.format);
        // A failed write may be noted in io.error without showing in the trailer's result, so both
        // are looked at.
        if (result < 0 || !s.io.error.empty())
            s.Fail(s.io.error.empty() ? "the MP4 could not be ended: " + ErrorText(result)
                                      : s.io.error);
    }
    Mp4Result out{s.failure.empty(), s.failure};
    s.Release();
    return out;
}

// Answers from a codec number alone, where all but 0 count as converted; Audio tells what the
// stream itself turned out to hold.
Mp4Audio Mp4AudioFor(std::uint8_t playbackAudioCodec) {
    return playbackAudioCodec == 0 ? Mp4Audio::kNone : Mp4Audio::kConverted;
}

bool Mp4CarriesVideo(std::uint8_t playbackVideoCodec) {
    return playbackVideoCodec >= 1 && playbackVideoCodec <= 4;
}

std::string Mp4ChapterTitle(const std::string& path, std::int64_t startUs) {
    std::string name = platform::NamePart(path);
    const std::size_t dot = name.rfind('.');
    // A dot in first place belongs to the name and does not start an extension.
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    // NAME_YYYYMMDD_HHMMSS: the camera is what comes before the date.
    const std::size_t cut = name.size() >= 16 ? name.size() - 16 : std::string::npos;
    // Both underscores, the date and the time take 16 characters: Yard_YYYYMMDD_HHMMSS has 20, so
    // the cut is at 4, the second underscore at 13, and Yard is left. The digits themselves are
    // not checked.
    if (cut != std::string::npos && name[cut] == '_' && name[cut + 9] == '_') name.erase(cut);
    if (startUs == 0) return name;
    std::tm tm{};
    if (!platform::UtcCalendar(static_cast<std::time_t>(startUs / 1000000), tm)) return name;
    std::array<char, 32> text{};
    std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M:%S UTC", &tm);
    return name.empty() ? std::string(text.data()) : name + " " + text.data();
}

std::string Mp4PathFor(const std::string& destPath) {
    std::string stem = destPath;
    const std::string ext = ".mp4";
    // Only a lower-case ending is taken off: day.mp4 gives "day (MP4).mp4", day.MP4 gives "day.MP4
    // (MP4).mp4".
    if (stem.size() >= ext.size() && stem.compare(stem.size() - ext.size(), ext.size(), ext) == 0)
        stem.erase(stem.size() - ext.size());
    return stem + " (MP4).mp4";
}

}  // namespace corvane::engine
