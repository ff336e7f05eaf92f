// Replay speed: a ~1 GB recording, page-cached, replayed unpaced into a callback that does
// nothing, through libplayback.so as the program drives it (clocks rewritten, end message).
//   bench_playback [--benchmark_repetitions=3]
// The recording is generated once into the temp folder (CORVANE_BENCH_FILE overrides) and
// read once before timing so that it sits in the page cache.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "platform/event_loop.h"
#include "platform/window_messages.h"
#include "playback/file_header.h"
#include "playback/playback.h"
#include "playback/program_stream.h"

namespace {

using namespace corvane;
using namespace corvane::playback;

// Measures how fast the playback library hands a synthetic program stream to an empty callback.
// The input is a file header followed by 2^30 / 2048 = 524288 generated packs, built and cached
// before the timed loop. Each timed pass opens the file, sets the callback and end message, plays,
// waits, stops and closes. The end arrives as a window message whose handler raises a counter
// under a mutex, and the benchmark thread sleeps on that counter.
constexpr std::uint64_t kFileBytes = std::uint64_t{1} << 30;
constexpr std::size_t kPackBytes = 2048;

std::string BenchFile() {
    if (const char* path = std::getenv("CORVANE_BENCH_FILE")) return path;
    return (std::filesystem::temp_directory_path() / "corvane_bench_playback.mp4").string();
}

// 2048-byte packs like a muxer writes: pack header, one video PES with PTS and DTS.
std::vector<std::uint8_t> Pack(std::uint64_t index) {
    // The 0x55 filler holds no zero byte, so the payload can never look like a 00 00 01 start
    // code.
    std::vector<std::uint8_t> p(kPackBytes, 0x55);
    const std::uint8_t head[14] = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0x01, 0x89, 0xC3, 0xF8};
    std::copy(std::begin(head), std::end(head), p.begin());
    // Each pack moves the clock by 450 ticks, 5 ms at 90 kHz. Pack 0 gets DTS 45000 and SCR 5000,
    // so the subtraction below cannot go under zero; the last pack's DTS is 235974150, well within
    // 33 bits.
    std::uint64_t dts = 45000 + index * 450;
    WriteScr(p.data(), false, dts - 40000);
    // The PES length counts what follows its own six leading bytes: 2048 - 14 - 6 = 2028, stored
    // high byte first as 07 EC.
    std::size_t length = kPackBytes - 14 - 6;
    const std::uint8_t pes[19] = {0,
                                  0,
                                  1,
                                  0xE0,
                                  static_cast<std::uint8_t>(length >> 8),
                                  static_cast<std::uint8_t>(length),
                                  0x80,
                                  0xC0,
                                  10,
                                  0x31,
                                  0,
                                  1,
                                  0,
                                  1,
                                  0x11,
                                  0,
                                  1,
                                  0,
                                  1};
    std::copy(std::begin(pes), std::end(pes), p.begin() + 14);
    // The stamps lie 9 and 14 bytes into the PES, hence 14 + 9 = 23 and 14 + 14 = 28. They go in
    // after the header copy, which would otherwise overwrite them.
    WriteTimestamp(&p[23], dts + 3600);
    WriteTimestamp(&p[28], dts);
    return p;
}

void EnsureFile(const std::string& path) {
    std::error_code ec;
    // Only the size decides: a missing or half-written file is made anew, but after a change to
    // Pack the old file must be deleted by hand. A file of another size at this path is
    // overwritten.
    if (std::filesystem::file_size(path, ec) == kFileBytes + kFileHeaderLength) return;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    FileHeader header;
    header.video = VideoCodec::kMpeg2;
    header.width = 720;
    header.height = 576;
    header.frameRateNum = 25;
    header.frameRateDen = 1;
    auto h = EncodeFileHeader(header);
    out.write(reinterpret_cast<const char*>(h.data()), h.size());
    for (std::uint64_t i = 0; i < kFileBytes / kPackBytes; ++i) {
        std::vector<std::uint8_t> p = Pack(i);
        out.write(reinterpret_cast<const char*>(p.data()), static_cast<std::streamsize>(p.size()));
    }
}

void WarmCache(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> buf(1 << 20);
    // The last, short read fails yet still delivers bytes, so gcount keeps the loop going until a
    // read brings nothing.
    while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {
    }
}

void Nothing(int32_t, const PlaybackFrame*, uintptr_t) {}

void BM_ReplayUnpaced(benchmark::State& state) {
    const std::string path = BenchFile();
    EnsureFile(path);
    WarmCache(path);
    platform::EventLoopThread loop;
    std::mutex mutex;
    std::condition_variable cv;
    int ends = 0;
    platform::WindowHandle window = platform::RegisterWindow(
        loop.Loop(), [&](std::uint32_t msg, std::uintptr_t, std::intptr_t) {
            if (msg != 0x0422) return;
            std::lock_guard<std::mutex> lock(mutex);
            ++ends;
            cv.notify_all();
        });
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        Playback_OpenFile(0, path.c_str());
        Playback_SetFrameCallback(0, 1, 0, 100, 4000, 0, Nothing, 0);
        Playback_SetEndMessage(0, window, 0x0422);
        int before;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Taken before Play, since the end message may arrive before the wait begins; the wait
            // then sees the raised count and returns at once.
            before = ends;
        }
        if (!Playback_Play(0, 0)) state.SkipWithError("Playback_Play failed");
        {
            std::unique_lock<std::mutex> lock(mutex);
            cv.wait(lock, [&] { return ends > before; });
        }
        Playback_Stop(0);
        Playback_CloseFile(0);
        bytes += kFileBytes;
    }
    // The handler refers to this function's locals, so it is unregistered before they go out of
    // scope.
    platform::UnregisterWindow(window);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
// Wall time is what counts here, because this thread mostly sleeps while the replay runs and its
// own CPU time would say little.
BENCHMARK(BM_ReplayUnpaced)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
