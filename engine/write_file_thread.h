#pragma once
// The merge worker: writes the destination of one run from the run list.
//
// How the window drives it (all on the UI thread):
//  - Start command: `CancelRequested = false;` then `StartRun(host, sleeper)`, which creates the
//    worker, makes it `CurrentWorker` and starts it. The previous worker is released there; it
//    has finished, since a new run can only start once the last one called FinishRun.
//  - Cancel: `CancelRequested = true`; the run ends after the recording in hand.
//  - Closing the window during a run: call `RequestStop()` on the current worker, then keep
//    running UI steps until `Finished()` is true (EventLoop::ProcessPending with a short wait, or
//    QCoreApplication::processEvents in a loop), and only then `Join()` or release it. Never
//    block the UI thread in Join() on a worker that has not finished: the worker and the
//    library's thread wait in marshalled calls (StepProgress, FinishRun) that only the UI thread
//    can run. A stop is honoured within one chunk or one frame; FinishRun is still called, with
//    the status Stopped, and the window then shows nothing.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/run_host.h"
#include "engine/run_list.h"
#include "engine/run_outcome.h"
#include "engine/shared_state.h"
#include "platform/file_io.h"
#include "platform/sleeper.h"
#include "platform/worker_thread.h"
#include "playback/playback.h"

namespace corvane::engine {

class TWriteFileThread final : public platform::WorkerThread {
  public:
    static constexpr int kPauseMs = 50;
    static constexpr std::int32_t kHeaderLength = 40;
    // The wait for WM_FILE_END gives up when, for this long by the sleeper's clock, the library
    // has neither delivered a frame nor read further into the file, and none of its callbacks
    // was in progress: the replay has stopped for good and the recording counts as cut short.
    // Reading on through a long stretch without frames (a zero-filled tail) is progress.
    static constexpr std::uint64_t kStallMs = 10'000;

    TWriteFileThread(RunHost& host, platform::Sleeper& sleeper);
    ~TWriteFileThread() override;

    // Any thread: end the run as soon as possible (within one chunk or frame).
    void RequestStop() { stopRequested_.store(true); }
    bool StopRequested() const { return stopRequested_.load(); }

    // The outcome handed to FinishRun; read it once Finished() is true.
    const RunOutcome& Outcome() const { return outcome_; }

    // Library thread, during a replay: appends one delivered frame.
    void WriteFrame(const PlaybackFrame& frame);

  protected:
    void Execute() override;

  private:
    void PrepareRun();
    void RefuseSourceAsDestination();
    void OpenDestination();
    void AppendRecords();
    void FinishDestination();
    void AppendFile(const std::string& path);
    void CopyRaw();
    void FramePass();
    void WaitForReplayEnd();
    void CheckReplayDelivered(std::uint64_t framesBefore, bool haveEnd, std::uint64_t position);
    bool CloseDestination();
    bool ReopenDestination();
    void WriteFailure();
    bool FlushFrames();
    void StepProgress();
    void Pause();
    void AddIssue(RecordingProblem problem);
    void EndRun(RunStatus status);
    void MarkRestNotReached(std::size_t next);

    RunHost& host_;
    platform::Sleeper& sleeper_;

    platform::FileHandle SrcHandle = 0;
    platform::FileHandle DestHandle = 0;
    std::int64_t DoneBytes = 0;
    std::string DestPath;
    // The run writes here and puts the file in place under DestPath at its end, so an earlier
    // file of that name survives a failed run or a crash. The lock on it, held for the whole
    // run, keeps a second run from writing the same destination.
    std::string PartialPath;
    platform::FileHandle lockHandle_ = platform::kInvalidFile;
    bool HeaderWritten = false;
    std::array<std::uint8_t, CopyChunk> Buffer{};
    const TAddCorvaneFile* Current = nullptr;
    std::int32_t HeadLength = 0;
    std::uint32_t SpecialAttr1 = 0;
    std::uint32_t SpecialAttr2 = 0;
    std::uint32_t SpecialAttr3 = 0;
    std::int64_t BytesSinceTick = 0;  // wide, so a huge frame cannot overflow it
    std::int32_t ProgressMax = 0;

    // The run list as prepared for this run, copied on the UI thread so the run never reads
    // a list the window may rebuild or destroy.
    TRunList records_;
    // Frame bytes gathered in Buffer and not yet written.
    std::int32_t pending_ = 0;
    // Set on the library thread during a replay, read by the polling worker.
    std::atomic<std::uint64_t> framesSeen_{0};
    std::atomic<bool> inCallback_{false};
    // Written on the library thread during a replay; read by the worker after it has stopped.
    bool writeFailed_ = false;

    std::atomic<bool> stopRequested_{false};
    bool ended_ = false;  // a failure or a stop has ended the run
    RunOutcome outcome_;
};

// The frame callback handed to the library: passes the frame to CurrentWorker, if any.
void OriginalFrameCallback(int32_t port, const PlaybackFrame* frame, uintptr_t user);

// The worker of the latest run. Kept until the next run replaces it; the frame callback holds
// its own reference while it runs, so it never reaches a released worker.
std::shared_ptr<TWriteFileThread> GetCurrentWorker();
void SetCurrentWorker(std::shared_ptr<TWriteFileThread> worker);

// The start command's step: a new worker, made CurrentWorker before it starts.
std::shared_ptr<TWriteFileThread> StartRun(RunHost& host, platform::Sleeper& sleeper);

// The destination path: the folder text, the separator, the name text trimmed of blanks and
// control characters at both ends, and ".mp4" (added also when the name already has it).
std::string FormDestPath(const std::string& folder, const std::string& name);

// Where a run writes `destPath` until it puts it in place: beside it, the name followed by
// ".partial" (its name part shortened, the same way every time, where that would be too long).
std::string PartialPathFor(const std::string& destPath);

}  // namespace corvane::engine
