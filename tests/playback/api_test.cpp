// The C interface: ports, opening, continuation values, refusals, replay threads and the end
// message. Suites named Threaded* start the library's threads.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>

#include "platform/wide_text.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include "platform/event_loop.h"
#include "platform/utf8_path.h"
#include "platform/window_messages.h"
#include "playback/pack_clocks.h"
#include "playback/pack_index.h"
#include "playback/playback.h"
#include "playback/program_stream.h"
#include "stream_builder.h"
#include "temp_files.h"

namespace corvane::playback {
namespace {

using platform::PathFromUtf8;
using testing::GrowSparse;
using testing::ResizeFile;
using testing::SimpleRecording;
using testing::StreamBuilder;
using testing::TempDir;
using namespace std::chrono_literals;

constexpr auto kBound = 30s;
constexpr std::uint32_t kFileEnd = 0x0422;
constexpr std::uint32_t kSentinel = 0x0500;

// A window on an event-loop thread that counts end messages per port.
class EndWindow {
  public:
    EndWindow() {
        handle_ = platform::RegisterWindow(
            loop_.Loop(), [this](std::uint32_t msg, std::uintptr_t wparam, std::intptr_t lparam) {
                std::lock_guard<std::mutex> lock(mutex_);
                if (msg == kFileEnd) {
                    ++ends_[wparam % PLAYBACK_PORTS];
                    lastLparam_[wparam % PLAYBACK_PORTS] = lparam;
                }
                if (msg == kSentinel) ++sentinels_;
                changed_.notify_all();
            });
    }
    ~EndWindow() { platform::UnregisterWindow(handle_); }
    platform::WindowHandle Handle() const { return handle_; }

    // Waits until `port` has had `count` end messages.
    bool WaitForEnds(int port, int count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kBound, [&] { return ends_[port] >= count; });
    }
    // End messages for `port` once everything posted so far has been handled.
    int SettledEnds(int port) {
        int want;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            want = sentinels_ + 1;
        }
        platform::PostWindowMessage(handle_, kSentinel, 0, 0);
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, kBound, [&] { return sentinels_ >= want; });
        return ends_[port];
    }
    // lparam of the last end message for `port` (0 end of file, 1 read error).
    std::intptr_t LastLparam(int port) {
        std::lock_guard<std::mutex> lock(mutex_);
        return lastLparam_[port];
    }

  private:
    platform::EventLoopThread loop_;
    platform::WindowHandle handle_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    int ends_[PLAYBACK_PORTS] = {};
    std::intptr_t lastLparam_[PLAYBACK_PORTS] = {};
    int sentinels_ = 0;
};

// Collects delivered frames.
struct Collector {
    std::mutex mutex;
    std::vector<std::uint8_t> bytes;
    std::vector<PlaybackFrame> frames;
    static void Callback(int32_t, const PlaybackFrame* frame, uintptr_t user) {
        auto* self = reinterpret_cast<Collector*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->bytes.insert(self->bytes.end(), frame->data, frame->data + frame->size);
        self->frames.push_back(*frame);
        self->frames.back().data = nullptr;
    }
};

void NoFrame(int32_t, const PlaybackFrame*, uintptr_t) {}

// Runs a library call on a thread of its own and waits for it at most kBound, so that a call
// that blocks fails the test instead of hanging it. A call still blocked then is given
// `unblock` (empty result: it had to be unblocked); when even that does not free it, the
// process ends, because the stuck call holds its port.
std::optional<std::int32_t> Bounded(std::function<std::int32_t()> call,
                                    std::function<void()> unblock = {}) {
    auto task = std::make_shared<std::packaged_task<std::int32_t()>>(std::move(call));
    std::future<std::int32_t> result = task->get_future();
    std::thread([task] { (*task)(); }).detach();
    if (result.wait_for(kBound) == std::future_status::ready) return result.get();
    if (unblock) {
        unblock();
        if (result.wait_for(kBound) == std::future_status::ready) return std::nullopt;
    }
    ADD_FAILURE() << "a library call is still blocked after " << kBound.count() << " s";
    std::fflush(stdout);
    std::_Exit(1);
}

// A recording of `body` bytes that are not a program stream (fixed seed: the same every run).
StreamBuilder NoiseRecording(std::size_t body) {
    StreamBuilder b;
    b.Header();
    std::mt19937 random(1234);
    std::vector<std::uint8_t> noise(body);
    for (std::uint8_t& byte : noise) byte = static_cast<std::uint8_t>(random());
    return b.Raw(noise);
}

TEST(PlaybackApi, HeaderLengthFollowsTheLastOpen) {
    TempDir dir;
    EXPECT_EQ(Playback_GetHeaderLength(), 0) << "before any open";
    std::string withHeader = dir.Write("a.mp4", SimpleRecording(5).bytes);
    std::string bare = dir.Write("b.mpg", SimpleRecording(5, 45000, false).bytes);
    ASSERT_TRUE(Playback_OpenFile(0, withHeader.c_str()));
    EXPECT_EQ(Playback_GetHeaderLength(), 40);
    ASSERT_TRUE(Playback_OpenFile(1, bare.c_str()));
    EXPECT_EQ(Playback_GetHeaderLength(), 0);
    ASSERT_TRUE(Playback_OpenFile(2, withHeader.c_str()));
    EXPECT_FALSE(Playback_OpenFile(3, dir.Path("missing.mp4").c_str()));
    EXPECT_EQ(Playback_GetHeaderLength(), 0) << "a failed open is not a recording with a header";
    for (int port : {0, 1, 2}) {
        Playback_Stop(port);
        EXPECT_TRUE(Playback_CloseFile(port));
    }
    EXPECT_FALSE(Playback_CloseFile(0)) << "nothing open any more";
}

// Devices that open at once and would read as an empty or endless stream.
#if defined(_WIN32)
const char* const kDevices[] = {"NUL", "CON", "\\\\.\\NUL"};
#else
const char* const kDevices[] = {"/dev/null"};
#endif

TEST(PlaybackApi, OpenRefusesWhatIsNotARecording) {
    TempDir dir;
    const std::string folder = dir.MakeFolder("folder");
    StreamBuilder garbage;
    garbage.Raw(std::vector<std::uint8_t>(5000, 0x47));
    StreamBuilder badMarkers = SimpleRecording(3, 45000, false);
    badMarkers.bytes[4] = 0x40;
    StreamBuilder longHeader = SimpleRecording(3);
    longHeader.bytes[6] = longHeader.bytes[7] = 0xFF;  // a header length of 65535
    std::string good = dir.Write("good.mp4", SimpleRecording(3).bytes);
    struct Case {
        int port;
        std::string path;
    };
    std::vector<Case> cases = {Case{0, dir.Path("missing.mp4")},
                               Case{0, folder},
                               Case{0, ""},
                               Case{0, dir.Write("empty.mp4", {})},
                               Case{0, dir.Write("garbage.mp4", garbage.bytes)},
                               Case{0, dir.Write("markers.mpg", badMarkers.bytes)},
                               Case{0, dir.Write("length.mp4", longHeader.bytes)},
                               Case{-1, good},
                               Case{PLAYBACK_PORTS, good}};
    for (const char* device : kDevices) cases.push_back(Case{0, device});
    for (const Case& c : cases) {
        EXPECT_FALSE(Playback_OpenFile(c.port, c.path.c_str())) << c.path << " " << c.port;
    }
    EXPECT_FALSE(Playback_OpenFile(0, nullptr));
}

#if defined(_WIN32)
// Windows has no FIFO in the file system; its named pipe is the nearest thing a list of
// recordings can name. The open neither waits nor succeeds, and it leaves the pipe's only
// instance to the client it is meant for.
TEST(PlaybackApi, OpeningAPipeNeitherWaitsNorTakesItsInstance) {
    const std::wstring name =
        L"\\\\.\\pipe\\corvane-playback-" + std::to_wstring(GetCurrentProcessId());
    HANDLE server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT,
                                     1, 4096, 4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    const std::string utf8 = platform::Utf8FromWide(name);
    std::optional<std::int32_t> opened =
        Bounded([&] { return Playback_OpenFile(8, utf8.c_str()); });
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(*opened, 0);
    EXPECT_EQ(Playback_GetHeaderLength(), 0);
    HANDLE client = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(client, INVALID_HANDLE_VALUE) << "the instance is busy: error " << GetLastError();
    if (client != INVALID_HANDLE_VALUE) CloseHandle(client);
    CloseHandle(server);
}
#else
TEST(PlaybackApi, OpeningAFifoNeitherWaitsForAWriterNorSucceeds) {
    TempDir dir;
    std::string fifo = dir.Path("fifo.mp4");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::optional<std::int32_t> opened =
        Bounded([&] { return Playback_OpenFile(8, fifo.c_str()); },
                [&] {  // a writer lets a blocked open go on; it sees the end of the file at once
                    int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                    if (fd >= 0) ::close(fd);
                });
    ASSERT_TRUE(opened.has_value()) << "the open waited for a writer";
    EXPECT_EQ(*opened, 0);
    EXPECT_EQ(Playback_GetHeaderLength(), 0);
    Playback_CloseFile(8);
}
#endif

// The open tells why it failed, and whether what it opened holds anything to play: a header
// with nothing replayable behind it opens (its header length is 40) but is no recording to
// join.
TEST(PlaybackApi, OpenResultTellsWhyAndWhetherThereIsAnythingToPlay) {
    TempDir dir;
    const std::vector<std::uint8_t> one = SimpleRecording(1).bytes;
    const std::vector<std::uint8_t> header(one.begin(), one.begin() + 40);
    auto withBody = [&](std::vector<std::uint8_t> body) {
        std::vector<std::uint8_t> bytes = header;
        bytes.insert(bytes.end(), body.begin(), body.end());
        return bytes;
    };
    struct Case {
        std::string what, path;
        std::int32_t result;
        std::int32_t systemError;
    };
    const Case cases[] = {
        {"recording", dir.Write("good.mp4", SimpleRecording(3).bytes), PLAYBACK_OPEN_OK, 0},
        {"bare stream", dir.Write("bare.mpg", SimpleRecording(3, 45000, false).bytes),
         PLAYBACK_OPEN_OK, 0},
        {"header alone", dir.Write("h.mp4", header), PLAYBACK_OPEN_NOTHING_TO_PLAY, 0},
        {"header and text", dir.Write("ht.mp4", withBody(std::vector<std::uint8_t>(4000, 'x'))),
         PLAYBACK_OPEN_NOTHING_TO_PLAY, 0},
        {"header and zeros", dir.Write("hz.mp4", withBody(std::vector<std::uint8_t>(300000, 0))),
         PLAYBACK_OPEN_NOTHING_TO_PLAY, 0},
        {"header and noise", dir.Write("hn.mp4", NoiseRecording(300000).bytes),
         PLAYBACK_OPEN_NOTHING_TO_PLAY, 0},
        {"text", dir.Write("t.mp4", std::vector<std::uint8_t>(4000, 'x')),
         PLAYBACK_OPEN_NOT_RECORDING, 0},
        {"folder", dir.MakeFolder("folder"), PLAYBACK_OPEN_NOT_REGULAR, 0},
#if defined(_WIN32)
        {"missing", dir.Path("missing.mp4"), PLAYBACK_OPEN_SYSTEM_ERROR, ERROR_FILE_NOT_FOUND},
#else
        {"missing", dir.Path("missing.mp4"), PLAYBACK_OPEN_SYSTEM_ERROR, ENOENT},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool opened = Playback_OpenFile(3, c.path.c_str()) != 0;
        EXPECT_EQ(opened,
                  c.result == PLAYBACK_OPEN_OK || c.result == PLAYBACK_OPEN_NOTHING_TO_PLAY);
        std::int32_t error = -1;
        EXPECT_EQ(Playback_GetOpenResult(3, &error), c.result);
        EXPECT_EQ(error, c.systemError);
        Playback_Stop(3);
        Playback_CloseFile(3);
        EXPECT_EQ(Playback_GetOpenResult(3, nullptr), c.result) << "kept after the close";
    }
    EXPECT_EQ(Playback_GetOpenResult(PLAYBACK_PORTS, nullptr), PLAYBACK_OPEN_NONE);
}

// The stream, not the header, says what a recording holds: an H.264 stream behind a header
// that says MPEG-2 is described (and tagged) as H.264, and the header's word stays readable.
TEST(PlaybackApi, TheStreamsCodecWinsOverTheHeaders) {
    TempDir dir;
    FileHeader says = StreamBuilder::SampleHeader();  // MPEG-2
    ASSERT_EQ(says.video, VideoCodec::kMpeg2);
    // An H.264 sequence parameter set: main profile, 320 x 240 (20 x 15 macroblocks).
    const std::vector<std::uint8_t> sps = {0,    0,    1,    0x67, 0x4D, 0x40, 0x1E,
                                           0xF0, 0x0A, 0x0F, 0xC8, 0x00, 0x00, 0x00};
    StreamBuilder b;
    b.Header(says);
    for (int i = 0; i < 5; ++i) {
        const std::uint64_t dts = 45000 + 3600 * static_cast<std::uint64_t>(i);
        std::vector<std::uint8_t> picture = sps;
        picture.resize(200, 0x55);
        b.Pack(dts - 40000).PesWith(0xE0, dts + 3600, dts, picture);
    }
    const std::string path = dir.Write("h264.mp4", b.End().bytes);
    ASSERT_TRUE(Playback_OpenFile(4, path.c_str()));
    PlaybackInfo stream{}, header{};
    ASSERT_TRUE(Playback_GetInfo(4, &stream));
    ASSERT_TRUE(Playback_GetHeaderInfo(4, &header));
    EXPECT_EQ(stream.videoCodec, 3) << "H.264";
    EXPECT_EQ(header.videoCodec, 2) << "the header's MPEG-2";
    EXPECT_NE(stream.tag, StreamTag(says)) << "an MPEG-2 recording cannot be continued with it";
    std::uint32_t v1 = 0, v2 = 0, v3 = 0;
    ASSERT_TRUE(Playback_GetContinuation(4, &v1, &v2, &v3));
    EXPECT_EQ(v3, stream.tag);
    EXPECT_FALSE(
        Playback_SetFrameCallback(
            4, 1, 0, 0, 0, StreamTag(says), [](int32_t, const PlaybackFrame*, uintptr_t) {}, 0) &
        0xFF);
    Playback_Stop(4);
    EXPECT_TRUE(Playback_CloseFile(4));

    // A bare stream has no header to tell.
    ASSERT_TRUE(Playback_OpenFile(
        4, dir.Write("bare.mpg", SimpleRecording(3, 45000, false).bytes).c_str()));
    EXPECT_FALSE(Playback_GetHeaderInfo(4, &header));
    Playback_Stop(4);
    Playback_CloseFile(4);
}

TEST(PlaybackApi, ContinuationFailsAndLeavesValuesAloneWithoutTimestamps) {
    TempDir dir;
    StreamBuilder noClock;
    noClock.Header().Pack(0).Pes(0xE0, std::nullopt).End();
    std::uint32_t v1 = 7, v2 = 8, v3 = 9;
    EXPECT_FALSE(Playback_GetContinuation(0, &v1, &v2, &v3)) << "nothing open";
    ASSERT_TRUE(Playback_OpenFile(0, dir.Write("n.mp4", noClock.bytes).c_str()));
    EXPECT_FALSE(Playback_GetContinuation(0, &v1, &v2, &v3));
    EXPECT_EQ(std::make_tuple(v1, v2, v3), std::make_tuple(7u, 8u, 9u));
    ASSERT_TRUE(Playback_OpenFile(0, dir.Write("a.mp4", SimpleRecording(50).bytes).c_str()));
    ASSERT_TRUE(Playback_GetContinuation(0, &v1, &v2, &v3));
    EXPECT_EQ(std::make_tuple(v1, v2, v3),
              std::make_tuple(2540u, 50u, StreamTag(StreamBuilder::SampleHeader())));
    Playback_Stop(0);
    Playback_CloseFile(0);
    EXPECT_FALSE(Playback_GetContinuation(0, &v1, &v2, &v3)) << "closed";
}

// What Playback_GetInfo tells of the file open on a port: from our header when there is one,
// else from what the head of a bare stream shows; the duration from the clocks.
TEST(PlaybackApi, InfoDescribesTheOpenRecording) {
    TempDir dir;
    auto bareWith = [](std::vector<std::uint8_t> picture) {
        StreamBuilder b;
        picture.resize(200, 0x55);
        for (int i = 0; i < 5; ++i) {
            std::uint64_t dts = 45000 + 3600 * static_cast<std::uint64_t>(i);
            b.Pack(dts - 40000).PesWith(0xE0, dts + 3600, dts, picture);
        }
        return b.End();
    };
    FileHeader untimed = StreamBuilder::SampleHeader();
    untimed.startTimeUs = 0;
    StreamBuilder noClock;
    noClock.Header(untimed).Pack(0).Pes(0xE0, std::nullopt).Pack(10).Pes(0xC0, std::nullopt).End();
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        PlaybackInfo expected;  // tag left 0: checked against the continuation values
    };
    const Case cases[] = {
        // Five frames at 25 fps: 200 ms.
        {"header with a start time",
         SimpleRecording(5).bytes,
         {1700000000000000, 200, 0, 40, 2, 1, 320, 240, 25, 1}},
        // MPEG-2 sequence header: 320 x 240 at 25 fps.
        {"bare MPEG-2 stream",
         bareWith({0, 0, 1, 0xB3, 0x14, 0x00, 0xF0, 0x13}).bytes,
         {0, 200, 0, 0, 2, 0, 320, 240, 25, 1}},
        // An H.265 video parameter set: the codec, and no size or rate from the head.
        {"bare H.265 stream",
         bareWith({0, 0, 1, 0x40, 0x01, 0x0C, 0x01, 0xFF}).bytes,
         {0, 200, 0, 0, 4, 0, 0, 0, 0, 0}},
        {"no timestamps, no start time", noClock.bytes, {0, 0, 0, 40, 2, 1, 320, 240, 25, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Playback_OpenFile(5, dir.Write("r.mpg", c.bytes).c_str()));
        PlaybackInfo info{};
        ASSERT_TRUE(Playback_GetInfo(5, &info));
        EXPECT_EQ(info.startTimeUs, c.expected.startTimeUs);
        EXPECT_EQ(info.durationMs, c.expected.durationMs);
        EXPECT_EQ(info.headerLength, c.expected.headerLength);
        EXPECT_EQ(info.videoCodec, c.expected.videoCodec);
        EXPECT_EQ(info.audioCodec, c.expected.audioCodec);
        EXPECT_EQ(info.width, c.expected.width);
        EXPECT_EQ(info.height, c.expected.height);
        EXPECT_EQ(info.frameRateNum, c.expected.frameRateNum);
        EXPECT_EQ(info.frameRateDen, c.expected.frameRateDen);
        std::uint32_t v1 = 0, v2 = 0, v3 = 0;
        if (Playback_GetContinuation(5, &v1, &v2, &v3)) {
            EXPECT_EQ(info.tag, v3);
        } else {
            EXPECT_EQ(info.tag, StreamTag(untimed)) << "the tag comes from the header alone";
        }
        EXPECT_TRUE(Playback_CloseFile(5));
    }
    PlaybackInfo info{};
    EXPECT_FALSE(Playback_GetInfo(5, &info)) << "closed";
    EXPECT_FALSE(Playback_GetInfo(PLAYBACK_PORTS, &info));
    ASSERT_TRUE(Playback_OpenFile(5, dir.Write("a.mp4", SimpleRecording(5).bytes).c_str()));
    EXPECT_FALSE(Playback_GetInfo(5, nullptr));
    EXPECT_TRUE(Playback_CloseFile(5));
}

TEST(PlaybackApi, FrameCallbackRefusals) {
    TempDir dir;
    std::uint32_t tag = StreamTag(StreamBuilder::SampleHeader());
    EXPECT_EQ(Playback_SetFrameCallback(0, 1, 0, 0, 0, tag, NoFrame, 0) & 0xFF, 0) << "no file";
    ASSERT_TRUE(Playback_OpenFile(0, dir.Write("a.mp4", SimpleRecording(5).bytes).c_str()));
    EXPECT_EQ(Playback_SetFrameCallback(0, 1, 0, 10, 2000, tag ^ 1, NoFrame, 0) & 0xFF, 0)
        << "another kind of stream";
    EXPECT_NE(Playback_SetFrameCallback(0, 1, 0, 10, 2000, tag, NoFrame, 0) & 0xFF, 0);
    EXPECT_NE(Playback_SetFrameCallback(0, 1, 0, 0, 0, 0, NoFrame, 0) & 0xFF, 0) << "tag 0";
    Playback_Stop(0);
    Playback_CloseFile(0);
}

TEST(ThreadedPlayback, ReplayDeliversTheBodyAndPostsTheEndOnce) {
    TempDir dir;
    EndWindow window;
    StreamBuilder rec = SimpleRecording(300);
    std::string path = dir.Write("a.mp4", rec.bytes);
    for (bool rewrite : {false, true}) {
        Collector got;
        ASSERT_TRUE(Playback_OpenFile(4, path.c_str()));
        // Continue a timeline that ends at 100 s, frame 2500.
        ASSERT_TRUE(Playback_SetFrameCallback(4, rewrite, 0, 2500, 100000, 0, Collector::Callback,
                                              reinterpret_cast<uintptr_t>(&got)));
        ASSERT_TRUE(Playback_SetEndMessage(4, window.Handle(), kFileEnd));
        ASSERT_TRUE(Playback_Play(4, 0));
        ASSERT_TRUE(window.WaitForEnds(4, rewrite ? 2 : 1));
        EXPECT_TRUE(Playback_Stop(4));
        EXPECT_TRUE(Playback_CloseFile(4));
        EXPECT_EQ(window.SettledEnds(4), rewrite ? 2 : 1) << "one end message per replay";

        std::lock_guard<std::mutex> lock(got.mutex);
        ASSERT_EQ(got.bytes.size(), rec.size() - kFileHeaderLength);
        EXPECT_EQ(got.frames.size(), 300u);
        if (!rewrite) {
            EXPECT_TRUE(std::equal(got.bytes.begin(), got.bytes.end(),
                                   rec.bytes.begin() + kFileHeaderLength));
            continue;
        }
        // The first PTS (48600) now sits at 100 s; SCRs stay under their pack's DTS.
        PesLayout l;
        ASSERT_TRUE(ParsePes(got.bytes.data() + 14, got.bytes.size() - 14, l));
        EXPECT_EQ(ReadTimestamp(got.bytes.data() + 14 + l.pts), 100000u * 90);
        EXPECT_EQ(got.frames.front().frameNumber, 2500u);
        EXPECT_EQ(got.frames.back().frameNumber, 2500u + 299);
        EXPECT_EQ(got.frames.back().timeMs, 100000u + 299 * 40);
    }
}

// Replays the file open on `port` to its end and gives the frames delivered.
std::size_t ReplayToEnd(int port, EndWindow& window) {
    Collector got;
    if (!Playback_SetFrameCallback(port, 0, 0, 0, 0, 0, Collector::Callback,
                                   reinterpret_cast<uintptr_t>(&got)) ||
        !Playback_SetEndMessage(port, window.Handle(), kFileEnd))
        return 0;
    int ends = window.SettledEnds(port);
    if (!Playback_Play(port, 0)) return 0;
    EXPECT_TRUE(window.WaitForEnds(port, ends + 1));
    EXPECT_TRUE(Playback_Stop(port));
    std::lock_guard<std::mutex> lock(got.mutex);
    return got.frames.size();
}

// Paths come as UTF-8 on every OS: names in any script, in a folder named in one too, open,
// tell what they hold and replay.
TEST(ThreadedPlayback, Utf8NamesOpenReportAndReplay) {
    TempDir dir;
    EndWindow window;
    const StreamBuilder rec = SimpleRecording(30);
    dir.MakeFolder("Überwachung");
    for (const char* name :
         {"Kämera.mp4", "Камера.mp4", "カメラ.mp4", "Überwachung/Kämera 2 – Hof.mp4"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.Write(name, rec.bytes);
        ASSERT_TRUE(Playback_OpenFile(3, path.c_str()));
        PlaybackInfo info{};
        ASSERT_TRUE(Playback_GetInfo(3, &info));
        EXPECT_EQ(info.headerLength, 40);
        EXPECT_EQ(info.durationMs, 30u * 40);
        EXPECT_EQ(ReplayToEnd(3, window), 30u);
        EXPECT_TRUE(Playback_CloseFile(3));
        EXPECT_EQ(ReadPackClocks(path).size(), 30u);
    }
    // The same name in a one-byte code page ("ä" as Latin-1) is not taken for it.
    const std::string latin1 = dir.Path("K") +
                               "\xE4"
                               "mera.mp4";
    EXPECT_FALSE(Playback_OpenFile(3, latin1.c_str()));
}

// A recording that another program still holds open for writing (a copy in progress) opens,
// and one moved or removed while open still replays from what was opened.
TEST(ThreadedPlayback, FileBeingWrittenOrMovedAwayStaysReadable) {
    TempDir dir;
    EndWindow window;
    const std::string path = dir.Write("copying.mp4", SimpleRecording(30).bytes);
    {
        std::ofstream writer(PathFromUtf8(path), std::ios::binary | std::ios::app);
        ASSERT_TRUE(writer.is_open());
        ASSERT_TRUE(Playback_OpenFile(2, path.c_str()));
        writer.write("\0\0\0\0", 4);
    }
    const std::string moved = dir.Path("moved.mp4");
    std::error_code error;
    std::filesystem::rename(PathFromUtf8(path), PathFromUtf8(moved), error);
    EXPECT_FALSE(error) << "renamed while open: " << error.message();
    EXPECT_EQ(ReplayToEnd(2, window), 30u);
    EXPECT_TRUE(std::filesystem::remove(PathFromUtf8(moved), error)) << error.message();
    EXPECT_EQ(ReplayToEnd(2, window), 30u) << "removed while open";
    EXPECT_TRUE(Playback_CloseFile(2));
}

TEST(ThreadedPlayback, PlayThatCannotStartPostsNothing) {
    TempDir dir;
    EndWindow window;
    std::string path = dir.Write("a.mp4", SimpleRecording(20).bytes);
    Playback_SetEndMessage(5, window.Handle(), kFileEnd);
    EXPECT_FALSE(Playback_Play(5, 0)) << "no file";
    ASSERT_TRUE(Playback_OpenFile(5, path.c_str()));
    Playback_SetEndMessage(5, window.Handle(), kFileEnd);
    EXPECT_FALSE(Playback_Play(5, 0)) << "no frame callback";
    EXPECT_FALSE(Playback_Play(-1, 0));
    EXPECT_EQ(window.SettledEnds(5), 0);
    Playback_Stop(5);
    Playback_CloseFile(5);
}

TEST(ThreadedPlayback, StopWaitsForABlockedCallbackAndNoneRunsAfter) {
    TempDir dir;
    EndWindow window;
    std::string path = dir.Write("a.mp4", SimpleRecording(20000).bytes);
    struct Blocker {
        std::promise<void> entered;
        std::promise<void> release;
        std::shared_future<void> released{release.get_future().share()};
        std::atomic<int> calls{0};
        std::atomic<bool> stopCalled{false};
        std::atomic<bool> stopReturned{false};
        std::atomic<bool> ranAfterStop{false};
    } blocker;
    ASSERT_TRUE(Playback_OpenFile(6, path.c_str()));
    ASSERT_TRUE(Playback_SetFrameCallback(
        6, 0, 0, 0, 0, 0,
        [](int32_t, const PlaybackFrame*, uintptr_t user) {
            auto* b = reinterpret_cast<Blocker*>(user);
            if (b->stopReturned) b->ranAfterStop = true;
            if (b->calls++ == 0) {
                b->entered.set_value();
                b->released.wait();  // as long as the program's UI thread takes
            }
        },
        reinterpret_cast<uintptr_t>(&blocker)));
    ASSERT_TRUE(Playback_SetEndMessage(6, window.Handle(), kFileEnd));
    ASSERT_TRUE(Playback_Play(6, 0));
    ASSERT_EQ(blocker.entered.get_future().wait_for(kBound), std::future_status::ready);
    auto stopped = std::async(std::launch::async, [&] {
        blocker.stopCalled = true;
        int32_t r = Playback_Stop(6);
        blocker.stopReturned = true;
        return r;
    });
    for (auto until = std::chrono::steady_clock::now() + kBound;
         !blocker.stopCalled && std::chrono::steady_clock::now() < until;)
        std::this_thread::yield();
    EXPECT_FALSE(blocker.stopReturned) << "Stop cannot return while the callback runs";
    blocker.release.set_value();
    ASSERT_EQ(stopped.wait_for(kBound), std::future_status::ready);
    EXPECT_TRUE(stopped.get());
    EXPECT_FALSE(blocker.ranAfterStop);
    EXPECT_LT(blocker.calls.load(), 20000) << "stopped between frames, before the end";
    EXPECT_EQ(window.SettledEnds(6), 0) << "a stopped replay did not reach the end";
    Playback_CloseFile(6);
}

TEST(ThreadedPlayback, ReplayPositionEndsAtTheSizeAsRead) {
    TempDir dir;
    EndWindow window;
    constexpr std::uint64_t kShrunk = 600000;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::uint64_t growTo;               // zeros up to here, when larger than the recording
        std::uint64_t shrinkTo;             // the size it is cut to between open and play, when set
        std::optional<std::size_t> frames;  // when known: the shrunk file ends inside a pack
    };
    for (const Case& c : {Case{"whole", SimpleRecording(300).bytes, 0, 0, 300},
                          Case{"zero tail", SimpleRecording(300).bytes, 8 << 20, 0, 300},
                          Case{"noise", NoiseRecording(3 << 20).bytes, 0, 0, 0},
                          Case{"shrunk", SimpleRecording(3000).bytes, 0, kShrunk, std::nullopt}}) {
        SCOPED_TRACE(c.name);
        std::string path = dir.Write(std::string(c.name) + ".mp4", c.bytes);
        if (c.growTo > 0) {
            ASSERT_TRUE(ResizeFile(path, c.growTo));
        }
        auto size = static_cast<std::uint64_t>(std::filesystem::file_size(PathFromUtf8(path)));
        std::uint64_t position = 1;
        EXPECT_FALSE(Playback_GetReplayPosition(9, &position)) << "no file open";

        ASSERT_TRUE(Playback_OpenFile(9, path.c_str()));
        EXPECT_TRUE(Playback_GetReplayPosition(9, &position));
        EXPECT_EQ(position, 0u) << "no replay yet";
        if (c.shrinkTo > 0) {
            // Through a handle of its own while the library holds the file open.
            ASSERT_TRUE(ResizeFile(path, c.shrinkTo));
            size = c.shrinkTo;
        }
        Collector got;
        ASSERT_TRUE(Playback_SetFrameCallback(9, 0, 0, 0, 0, 0, Collector::Callback,
                                              reinterpret_cast<uintptr_t>(&got)));
        ASSERT_TRUE(Playback_SetEndMessage(9, window.Handle(), kFileEnd));
        int ends = window.SettledEnds(9);
        ASSERT_TRUE(Playback_Play(9, 0));
        ASSERT_TRUE(window.WaitForEnds(9, ends + 1));
        EXPECT_EQ(window.LastLparam(9), 0) << "the end of the file, not a read error";
        ASSERT_TRUE(Playback_GetReplayPosition(9, &position));
        EXPECT_EQ(position, size);
        EXPECT_TRUE(Playback_Stop(9));
        ASSERT_TRUE(Playback_GetReplayPosition(9, &position));
        EXPECT_EQ(position, size) << "kept after Stop";
        {
            std::lock_guard<std::mutex> lock(got.mutex);
            EXPECT_LE(kFileHeaderLength + got.bytes.size(), size);
            if (c.frames) {
                EXPECT_EQ(got.frames.size(), *c.frames);
            } else {
                EXPECT_GT(got.frames.size(), 1000u);
            }
        }
        EXPECT_TRUE(Playback_CloseFile(9));
        EXPECT_FALSE(Playback_GetReplayPosition(9, &position)) << "closed";
    }
}

// The index comes from the replay's own pass (the file is not read a second time for it), or,
// asked for while no replay reads the file, from a build of its own. Either way the callback
// runs once per file, and never after the close.
TEST(ThreadedPlayback, IndexCallbackOnceBuiltAndCloseStopsWorkInALongGap) {
    TempDir dir;
    EndWindow window;
    struct Seen {
        std::mutex mutex;
        std::condition_variable cv;
        int calls = 0;
        int Calls() {
            std::lock_guard<std::mutex> lock(mutex);
            return calls;
        }
    } seen;
    auto callback = [](int32_t port, uintptr_t user) {
        auto* s = reinterpret_cast<Seen*>(user);
        std::lock_guard<std::mutex> lock(s->mutex);
        s->calls += port == 7 ? 1 : 100;
        s->cv.notify_all();
    };
    const std::string path = dir.Write("a.mp4", SimpleRecording(1000).bytes);

    // Set before the open, as the program does: the open builds nothing, the replay that
    // reaches the end does, and tells the callback before it posts the end message.
    Playback_SetIndexCallback(7, callback, reinterpret_cast<uintptr_t>(&seen));
    ASSERT_TRUE(Playback_OpenFile(7, path.c_str()));
    std::uint32_t v1, v2, v3;
    ASSERT_TRUE(Playback_GetContinuation(7, &v1, &v2, &v3));
    EXPECT_EQ(seen.Calls(), 0) << "no index build at the open";
    ASSERT_TRUE(Playback_SetFrameCallback(7, 1, 0, 0, 0, 0, NoFrame, 0));
    ASSERT_TRUE(Playback_SetEndMessage(7, window.Handle(), kFileEnd));
    for (int replay = 1; replay <= 2; ++replay) {
        ASSERT_TRUE(Playback_Play(7, 0));
        ASSERT_TRUE(window.WaitForEnds(7, replay));
        EXPECT_EQ(seen.Calls(), 1) << "replay " << replay;
        EXPECT_TRUE(Playback_Stop(7));  // the thread may still be finishing after the message
    }
    EXPECT_EQ(Bounded([] { return Playback_CloseFile(7); }), 1);

    // Set after the open, with no replay: built on a thread of its own, called once.
    ASSERT_TRUE(Playback_OpenFile(7, path.c_str()));
    Playback_SetIndexCallback(7, callback, reinterpret_cast<uintptr_t>(&seen));
    {
        std::unique_lock<std::mutex> lock(seen.mutex);
        ASSERT_TRUE(seen.cv.wait_for(lock, kBound, [&] { return seen.calls > 1; }));
    }
    EXPECT_EQ(Bounded([] { return Playback_CloseFile(7); }), 1);
    EXPECT_EQ(seen.Calls(), 2);

    // A recording of a terabyte: a pack, then a hole that reads as zeros, as a recorder that
    // pre-allocates its file leaves it. Reading all of it would take far longer than kBound.
    std::string huge = dir.Write("huge.mp4", SimpleRecording(1).bytes);
    if (!GrowSparse(huge, std::uint64_t{1} << 40))
        GTEST_SKIP() << "the temporary folder's file system keeps no sparse terabyte file";
    ASSERT_TRUE(Playback_OpenFile(7, huge.c_str()));
    Playback_SetIndexCallback(7, callback, reinterpret_cast<uintptr_t>(&seen));
    Collector got;
    ASSERT_TRUE(Playback_SetFrameCallback(7, 0, 0, 0, 0, 0, Collector::Callback,
                                          reinterpret_cast<uintptr_t>(&got)));
    // The play stops the index build in the hole and takes it over.
    ASSERT_TRUE(Bounded([] { return Playback_Play(7, 0); }).value_or(0));
    // Once the replay is deep in the hole, the close has a search to stop.
    std::uint64_t position = 0;
    for (auto until = std::chrono::steady_clock::now() + kBound;
         Playback_GetReplayPosition(7, &position) && position < (std::uint64_t{16} << 20) &&
         std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(1ms);
    ASSERT_GE(position, std::uint64_t{16} << 20) << "the position grows in the hole";
    EXPECT_EQ(Bounded([] { return Playback_CloseFile(7); }), 1);
    EXPECT_EQ(seen.Calls(), 2) << "no index callback for a build that was stopped";
    std::lock_guard<std::mutex> frames(got.mutex);
    EXPECT_EQ(got.frames.size(), 1u);
    Playback_SetIndexCallback(7, nullptr, 0);
}

}  // namespace
}  // namespace corvane::playback
