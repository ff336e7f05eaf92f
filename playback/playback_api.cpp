// The C interface of the playback library: ports, their open files, index builds and replays.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/sleeper.h"
#include "platform/window_messages.h"
#include "playback/file_source.h"
#include "playback/pack_index.h"
#include "playback/playback.h"
#include "playback/program_stream.h"
#include "playback/recording_info.h"
#include "playback/replay.h"

namespace corvane::playback {
namespace {

struct Port {
    // Serialises the API calls on this port; library threads never take it.
    std::mutex api;

    std::unique_ptr<FileSource> file;  // null when no file is open
    RecordingInfo info;
    // Whether a file is open, and how far the last replay on it has read: both are read by
    // Playback_GetReplayPosition without taking `api`, so that it never waits for a Stop.
    std::atomic<bool> open{false};
    std::atomic<std::uint64_t> replayPosition{0};
    // What the last open found, and the system's error code when it refused the file.
    std::int32_t openResult = PLAYBACK_OPEN_NONE;
    std::int32_t openError = 0;

    // Index build: by the first replay that reaches the end, or by an index thread started
    // when a callback is set on an open file whose index no replay is building.
    std::thread indexThread;
    std::atomic<bool> stopIndex{false};
    std::mutex indexMutex;  // guards the three below between the API and the index thread
    PlaybackIndexCallback indexCallback = nullptr;
    uintptr_t indexUser = 0;
    bool indexBuilt = false;
    PackIndex index;
    ReadBuffer indexBuffer;  // used by one index thread at a time

    // Replay.
    std::thread replayThread;
    std::atomic<bool> stopReplay{false};
    std::atomic<bool> replayRunning{false};
    PlaybackFrameCallback frameCallback = nullptr;
    uintptr_t frameUser = 0;
    PlaybackReadCallback readCallback = nullptr;
    uintptr_t readUser = 0;
    ReplayOptions options;
    uintptr_t endWindow = 0;
    std::uint32_t endMessage = 0;
    // Used by one replay thread at a time, and kept for the next replay on this port.
    ReadBuffer replayBuffer;
    // At process exit: a port left open must not take the process down with a running thread.
    ~Port() {
        stopReplay = true;
        stopIndex = true;
        if (replayThread.joinable()) replayThread.join();
        if (indexThread.joinable()) indexThread.join();
    }
};

Port g_ports[PLAYBACK_PORTS];
std::atomic<std::int32_t> g_lastHeaderLength{0};

Port* PortAt(std::int32_t port) {
    return port >= 0 && port < PLAYBACK_PORTS ? &g_ports[port] : nullptr;
}

bool OnOwnThread(const std::thread& t) {
    return t.get_id() == std::this_thread::get_id();
}

// Asks a library thread to stop and waits for it. Returns false when called from that thread
// itself, which cannot wait for itself.
bool StopThread(std::thread& thread, std::atomic<bool>& stop) {
    if (!thread.joinable()) return true;
    stop = true;
    if (OnOwnThread(thread)) return false;
    thread.join();
    stop = false;
    return true;
}

bool StopReplay(Port& p) {
    return StopThread(p.replayThread, p.stopReplay);
}

bool StopIndex(Port& p) {
    return StopThread(p.indexThread, p.stopIndex);
}

bool Close(Port& p) {
    bool stopped = StopReplay(p);
    stopped = StopIndex(p) && stopped;
    if (!stopped) return false;
    p.open = false;
    p.replayPosition = 0;
    p.file.reset();
    p.info = RecordingInfo{};
    {
        std::lock_guard<std::mutex> lock(p.indexMutex);
        p.indexBuilt = false;
        p.index = PackIndex{};
    }
    p.frameCallback = nullptr;
    p.frameUser = 0;
    p.readCallback = nullptr;
    p.readUser = 0;
    p.options = ReplayOptions{};
    p.endWindow = 0;
    p.endMessage = 0;
    return true;
}

// Keeps the index of the open file and tells the callback, once: a second build of the same
// file (an index thread and a replay both finishing) is dropped.
void PublishIndex(std::int32_t number, Port* p, PackIndex index) {
    PlaybackIndexCallback callback;
    uintptr_t user;
    {
        std::lock_guard<std::mutex> lock(p->indexMutex);
        if (p->indexBuilt) return;
        p->index = std::move(index);
        p->indexBuilt = true;
        callback = p->indexCallback;
        user = p->indexUser;
    }
    if (callback != nullptr) callback(number, user);
}

void IndexBody(std::int32_t number, Port* p) {
    PackIndex index;
    if (BuildPackIndex(*p->file, p->info.headerLength, p->file->Size(), p->stopIndex, index,
                       &p->indexBuffer))
        PublishIndex(number, p, std::move(index));
}

class SystemPacer final : public Pacer {
  public:
    std::uint64_t NowMs() override {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count());
    }
    void SleepMs(int ms) override { platform::SystemSleeper().SleepMs(ms); }
};

class CallbackSink final : public FrameSink {
  public:
    CallbackSink(std::int32_t port, PlaybackFrameCallback callback, uintptr_t user)
        : port_(port), callback_(callback), user_(user) {}
    void OnFrame(const DeliveredFrame& frame) override {
        PlaybackFrame record{};
        record.data = frame.data;
        record.size = static_cast<int32_t>(frame.size);
        record.frameNumber = frame.frameNumber;
        record.timeMs = frame.timeMs;
        callback_(port_, &record, user_);
    }

  private:
    std::int32_t port_;
    PlaybackFrameCallback callback_;
    uintptr_t user_;
};

// Hands every block read on to the read callback as it passes.
class TappedSource final : public ByteSource {
  public:
    TappedSource(ByteSource& source, std::int32_t port, PlaybackReadCallback callback,
                 uintptr_t user)
        : source_(source), port_(port), callback_(callback), user_(user) {}
    long Read(std::uint64_t offset, std::uint8_t* dst, std::size_t n) override {
        const long got = source_.Read(offset, dst, n);
        if (got > 0) callback_(port_, offset, dst, static_cast<int32_t>(got), user_);
        return got;
    }

  private:
    ByteSource& source_;
    std::int32_t port_;
    PlaybackReadCallback callback_;
    uintptr_t user_;
};

struct ReplayJob {
    std::int32_t port;
    FileSource* file;  // the port's, which outlives the replay thread
    RecordingInfo info;
    ReplayOptions options;
    PlaybackFrameCallback callback;
    uintptr_t user;
    uintptr_t window;
    std::uint32_t message;
    bool buildIndex;  // no index yet: this replay's pass builds it
    PlaybackReadCallback readCallback;
    uintptr_t readUser;
};

void ReplayBody(ReplayJob job, Port* p) {
    CallbackSink sink(job.port, job.callback, job.user);
    SystemPacer pacer;
    PackIndexBuilder index;
    TappedSource tapped(*job.file, job.port, job.readCallback, job.readUser);
    ByteSource* source = job.file;
    if (job.readCallback != nullptr) {
        // The header is read once more here so that the callback sees the whole file.
        std::uint8_t header[256];
        const std::size_t length = std::min<std::size_t>(job.info.headerLength, sizeof header);
        if (length > 0) tapped.Read(0, header, length);
        source = &tapped;
    }
    ReplayEnd end =
        RunReplay(*source, job.file->Size(), job.info, job.options, p->stopReplay, sink, &pacer,
                  &p->replayPosition, &p->replayBuffer, job.buildIndex ? &index : nullptr);
    if (end == ReplayEnd::kEndOfFile && job.buildIndex) PublishIndex(job.port, p, index.Take());
    // Over before the end message goes out, so a Play on its receipt is not refused as a replay
    // still running (Play joins this thread, which only returns from here on).
    p->replayRunning = false;
    // lparam 1 tells a replay cut short by a read error from one that reached the end.
    if (end != ReplayEnd::kStopped && job.window != 0)
        platform::PostWindowMessage(job.window, job.message, static_cast<std::uintptr_t>(job.port),
                                    end == ReplayEnd::kReadError ? 1 : 0);
}

}  // namespace

PlaybackInfo InfoRecord(const RecordingInfo& r, const FileHeader& d);

}  // namespace corvane::playback

using corvane::playback::Port;
using corvane::playback::PortAt;
namespace pb = corvane::playback;

extern "C" {

PLAYBACK_API int32_t Playback_OpenFile(int32_t port, const char* path) {
    Port* p = PortAt(port);
    if (p == nullptr || path == nullptr) {
        pb::g_lastHeaderLength = 0;
        return 0;
    }
    std::lock_guard<std::mutex> lock(p->api);
    if (!pb::Close(*p)) return 0;
    pb::g_lastHeaderLength = 0;
    p->openResult = PLAYBACK_OPEN_NOT_RECORDING;
    p->openError = 0;
    // Regular files only: opening a FIFO or a device could wait for ever.
    pb::OpenFailure failure;
    std::unique_ptr<pb::FileSource> file = pb::FileSource::Open(path, &failure);
    if (!file) {
        p->openResult = failure.notRegular ? PLAYBACK_OPEN_NOT_REGULAR : PLAYBACK_OPEN_SYSTEM_ERROR;
        p->openError = failure.systemError;
        return 0;
    }
    auto info = pb::ProbeRecording(*file, file->Size());
    if (info) pb::AnalyzeRecording(*file, file->Size(), *info);
    // A read that failed on the way leaves facts that are not the file's: the system's error
    // is the answer, not "not a recording" nor values from part of the file.
    if (file->ReadError() != 0) {
        p->openResult = PLAYBACK_OPEN_SYSTEM_ERROR;
        p->openError = file->ReadError();
        return 0;
    }
    if (!info) return 0;
    p->openResult = info->playable ? PLAYBACK_OPEN_OK : PLAYBACK_OPEN_NOTHING_TO_PLAY;
    p->file = std::move(file);
    p->info = *info;
    p->open = true;
    pb::g_lastHeaderLength = static_cast<int32_t>(info->headerLength);
    // No index build here: the replay builds it on its way, and most opens are followed by a
    // replay or by nothing that needs one (a look at the header or the continuation values).
    return 1;
}

PLAYBACK_API int32_t Playback_Stop(int32_t port) {
    Port* p = PortAt(port);
    if (p == nullptr) return 0;
    std::lock_guard<std::mutex> lock(p->api);
    return pb::StopReplay(*p) ? 1 : 0;
}

PLAYBACK_API int32_t Playback_CloseFile(int32_t port) {
    Port* p = PortAt(port);
    if (p == nullptr) return 0;
    std::lock_guard<std::mutex> lock(p->api);
    bool wasOpen = p->file != nullptr;
    return pb::Close(*p) && wasOpen ? 1 : 0;
}

PLAYBACK_API int32_t Playback_GetHeaderLength(void) {
    return pb::g_lastHeaderLength.load();
}

PLAYBACK_API int32_t Playback_SetIndexCallback(int32_t port, PlaybackIndexCallback callback,
                                               uintptr_t user) {
    Port* p = PortAt(port);
    if (p == nullptr) return 0;
    std::lock_guard<std::mutex> lock(p->api);
    bool callNow;
    {
        std::lock_guard<std::mutex> indexLock(p->indexMutex);
        p->indexCallback = callback;
        p->indexUser = user;
        callNow = p->file != nullptr && p->indexBuilt;
    }
    // The index was already built: tell the new callback at once.
    if (callNow && callback != nullptr) callback(port, user);
    // Asked for the index of a file that no replay is reading: build it on a thread of its own.
    if (!callNow && callback != nullptr && p->file != nullptr && !p->replayRunning &&
        !p->indexThread.joinable()) {
        p->stopIndex = false;
        p->indexThread = std::thread(pb::IndexBody, port, p);
    }
    return 1;
}

PLAYBACK_API int32_t Playback_GetContinuation(int32_t port, uint32_t* value1, uint32_t* value2,
                                              uint32_t* value3) {
    Port* p = PortAt(port);
    if (p == nullptr || value1 == nullptr || value2 == nullptr || value3 == nullptr) return 0;
    std::lock_guard<std::mutex> lock(p->api);
    if (p->file == nullptr) return 0;
    auto c = pb::ContinuationOf(p->info);
    if (!c) return 0;
    *value1 = c->endMs;
    *value2 = c->nextFrame;
    *value3 = c->tag;
    return 1;
}

PLAYBACK_API int32_t Playback_SetFrameCallback(int32_t port, int32_t rewrite, int32_t paced,
                                               uint32_t value2, uint32_t value1, uint32_t value3,
                                               PlaybackFrameCallback callback, uintptr_t user) {
    Port* p = PortAt(port);
    if (p == nullptr || callback == nullptr) return 0;
    std::lock_guard<std::mutex> lock(p->api);
    if (p->file == nullptr) return 0;
    // A recording of another kind cannot continue the stream: it is not joined to it.
    if (value3 != 0 && value3 != p->info.tag) return 0;
    p->frameCallback = callback;
    p->frameUser = user;
    p->options.rewrite = rewrite != 0;
    p->options.paced = paced != 0;
    p->options.endMs = value1;
    p->options.nextFrame = value2;
    return 1;
}

PLAYBACK_API int32_t Playback_SetEndMessage(int32_t port, uintptr_t window, uint32_t message) {
    Port* p = PortAt(port);
    if (p == nullptr) return 0;
    std::lock_guard<std::mutex> lock(p->api);
    p->endWindow = window;
    p->endMessage = message;
    return 1;
}

PLAYBACK_API int32_t Playback_Play(int32_t port, uintptr_t /*window: no display here*/) {
    Port* p = PortAt(port);
    if (p == nullptr) return 0;
    std::lock_guard<std::mutex> lock(p->api);
    if (p->file == nullptr || p->frameCallback == nullptr || p->replayRunning) return 0;
    if (p->replayThread.joinable()) p->replayThread.join();  // the last replay has ended
    bool indexBuilt;
    {
        std::lock_guard<std::mutex> indexLock(p->indexMutex);
        indexBuilt = p->indexBuilt;
    }
    // The replay reads the file anyway: an index build in progress would read it a second time.
    // It is stopped (within one block) and the replay builds the index instead.
    if (!indexBuilt && !pb::StopIndex(*p)) return 0;
    pb::ReplayJob job{port,         p->file.get(), p->info,       p->options,  p->frameCallback,
                      p->frameUser, p->endWindow,  p->endMessage, !indexBuilt, p->readCallback,
                      p->readUser};
    p->stopReplay = false;
    p->replayPosition = p->info.headerLength;
    p->replayRunning = true;
    p->replayThread = std::thread(pb::ReplayBody, std::move(job), p);
    return 1;
}

PLAYBACK_API int32_t Playback_SetReadCallback(int32_t port, PlaybackReadCallback callback,
                                              uintptr_t user) {
    Port* p = PortAt(port);
    if (p == nullptr) return 0;
    std::lock_guard<std::mutex> lock(p->api);
    if (p->file == nullptr) return 0;
    p->readCallback = callback;
    p->readUser = user;
    return 1;
}

PLAYBACK_API int32_t Playback_GetReplayPosition(int32_t port, uint64_t* offset) {
    Port* p = PortAt(port);
    if (p == nullptr || offset == nullptr || !p->open.load()) return 0;
    *offset = p->replayPosition.load(std::memory_order_relaxed);
    return 1;
}

PLAYBACK_API int32_t Playback_GetInfo(int32_t port, PlaybackInfo* info) {
    Port* p = PortAt(port);
    if (p == nullptr || info == nullptr) return 0;
    std::lock_guard<std::mutex> lock(p->api);
    if (p->file == nullptr) return 0;
    *info = pb::InfoRecord(p->info, p->info.described);
    return 1;
}

PLAYBACK_API int32_t Playback_GetOpenResult(int32_t port, int32_t* systemError) {
    Port* p = PortAt(port);
    if (systemError != nullptr) *systemError = 0;
    if (p == nullptr) return PLAYBACK_OPEN_NONE;
    std::lock_guard<std::mutex> lock(p->api);
    if (systemError != nullptr && p->openResult == PLAYBACK_OPEN_SYSTEM_ERROR)
        *systemError = p->openError;
    return p->openResult;
}

PLAYBACK_API int32_t Playback_GetHeaderInfo(int32_t port, PlaybackInfo* info) {
    Port* p = PortAt(port);
    if (p == nullptr || info == nullptr) return 0;
    std::lock_guard<std::mutex> lock(p->api);
    if (p->file == nullptr || !p->info.header) return 0;
    *info = pb::InfoRecord(p->info, *p->info.header);
    return 1;
}

}  // extern "C"

namespace corvane::playback {

// The info record of a recording, its stream described as `d`. All of it was read at the
// open: nothing here touches the file.
PlaybackInfo InfoRecord(const RecordingInfo& r, const FileHeader& d) {
    PlaybackInfo out{};
    out.startTimeUs = r.header ? r.header->startTimeUs : 0;
    if (r.hasTimestamps)
        out.durationMs = static_cast<uint32_t>(
            (pb::ClockSub(r.end, r.start) + pb::kTicksPerMs / 2) / pb::kTicksPerMs);
    out.tag = r.tag;
    out.headerLength = static_cast<int32_t>(r.headerLength);
    out.videoCodec = static_cast<uint8_t>(d.video);
    out.audioCodec = static_cast<uint8_t>(d.audio);
    out.width = d.width;
    out.height = d.height;
    out.frameRateNum = d.frameRateNum;
    out.frameRateDen = d.frameRateDen;
    return out;
}

}  // namespace corvane::playback
