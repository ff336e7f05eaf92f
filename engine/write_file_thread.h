#pragma once
// The merge worker: writes the destination of one run from the run list.
//
// How a front end drives it (all on its UI thread):
//  - Start command: clear the cancel request, then `StartRun(host, sleeper)`, which creates the
//    worker and starts it. The front end keeps the worker until the next run replaces it; a
//    new run can only start once the last one called FinishRun.
//  - Cancel: the host's CancelRequested() turns true; the run ends after the recording in hand.
//  - The end message: the handler of WM_FILE_END on the host's NativeHandle sets
//    host.FileEnded() (FileEndSignal::Set with the message's lparam).
//  - Closing during a run: call `RequestStop()`, then keep running UI steps until `Finished()`
//    is true (EventLoop::ProcessPending with a short wait, or QCoreApplication::processEvents
//    in a loop), and only then `Join()` or release it. Never block the UI thread in Join() on
//    a worker that has not finished: the worker and the library's thread wait in marshalled
//    calls (StepProgress, FinishRun) that only the UI thread can run. A stop is honoured
//    within one chunk or one frame; FinishRun is still called, with the status Stopped.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/byte_tap.h"
#include "engine/mp4_side.h"
#include "engine/partial_file.h"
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
    static constexpr int kPauseMs = kDefaultPauseMs;
    static constexpr std::int32_t kHeaderLength = 40;
    // The wait for WM_FILE_END gives up when, for this long by the sleeper's clock, the library
    // has neither delivered a frame nor read further into the file, and none of its callbacks
    // was in progress: the replay has stopped for good and the recording counts as cut short.
    // Reading on through a long stretch without frames (a zero-filled tail) is progress.
    static constexpr std::uint64_t kStallMs = 10'000;

    TWriteFileThread(RunHost& host, platform::Sleeper& sleeper);
    TWriteFileThread(const TWriteFileThread&) = delete;
    TWriteFileThread& operator=(const TWriteFileThread&) = delete;
    ~TWriteFileThread() override;

    // Any thread: end the run as soon as possible (within one chunk or frame).
    void RequestStop() { stopRequested_.store(true); }
    bool StopRequested() const { return stopRequested_.load(); }

    // The outcome handed to FinishRun; read it once Finished() is true.
    const RunOutcome& Outcome() const { return outcome_; }

    // Any thread, for a progress display: bytes written to the destination so far, and the
    // index in the run list of the recording in hand (-1 before the first).
    std::int64_t BytesWritten() const { return bytesWritten_.load(); }
    int RecordingIndex() const { return recordingIndex_.load(); }

    // Library thread, during a replay: appends one delivered frame.
    void WriteFrame(const PlaybackFrame& frame);
    // The bytes of the recording in hand as the run reads them (the worker while it copies,
    // the library thread while it replays): handed to the host's tap, if any.
    void TapSource(std::int64_t offset, const void* data, std::int32_t size);

  protected:
    void Execute() override;

  private:
    // The run's steps (write_file_thread.cpp): the run list, the loop over its records, and
    // what every step shares (writing, progress, the pause, issues).
    void PrepareRun();
    void AppendRecords();
    void AppendFile(const std::string& path);
    void StepProgress();
    void Pause();
    void AddIssue(RecordingProblem problem);
    bool Write(const void* data, std::int32_t count);
    void EndRun(RunStatus status);
    void MarkRestNotReached(std::size_t next);
    // The standard MP4 beside the join (engine/mp4_run.cpp).
    void StartMp4();
    void BeginMp4Recording();
    void NoteMp4Failure();
    bool EndMp4(bool whole);

    // The raw copy of the first recording (write_raw_copy.cpp).
    void CopyRaw();
    bool CopyRawHeader();
    void ReadFailure(int error);
    void CloseSource();

    // The frame pass: the replay of every later recording (write_frame_pass.cpp).
    void FramePass(const std::optional<RecordingIssue>& note);
    void WaitForReplayEnd();
    void CheckReplayDelivered(std::uint64_t framesBefore, bool haveEnd, std::uint64_t position);
    bool FlushFrames();
    void WriteReplayedAndReopen();
    // False when the joined file could not be read back; `error` then gives the system's
    // words, in brackets, when it told them.
    bool ReadBackContinuation(std::string& error);

    // The destination and the endings (write_endings.cpp): refusals before anything is
    // written, the partial file, failures with their reason, and what the run leaves.
    void RefuseSourceAsDestination();
    bool AskReplace();
    void OpenDestination();
    void DestinationFailure(const std::string& reason);
    bool CloseDestination();
    void WriteFailure(int error);
    std::string DestinationErrorText(int error) const;
    void NameLost(bool whole);
    // Sizes at each recording's end (write_sizes.cpp).
    void CheckSizeAtEnd(std::size_t index);
    void SettleRecentRecordings();
    bool HasIssue(const std::string& path) const;
    void FinishDestination();
    void KeepWritten(bool whole);
    void TellReleaseError();

    RunHost& host_;
    platform::Sleeper& sleeper_;

    platform::FileHandle SrcHandle = 0;
    std::int64_t DoneBytes = 0;
    std::string DestPath;
    std::string destFolder_;  // the folder as the host gave it
    // The run writes here and puts the file in place under DestPath only when the join is
    // whole, so an earlier file of that name survives a failed or stopped run and a crash. Its
    // lock, held for the whole run, keeps a second run from writing the same destination.
    std::unique_ptr<PartialFile> partial_;
    // The destination's handle: the partial file's, invalid (-1) while closed between passes.
    platform::FileHandle DestHandle() const { return partial_->Writer(); }
    bool HeaderWritten = false;
    // The user's word that the whole join may replace a file under DestPath: given
    // beforehand (the host) or answered when the run met the file.
    bool replaceAllowed_ = false;
    // Every record of the run list was reached (a cancel after the last one still counts).
    bool reachedEnd_ = false;
    std::array<std::uint8_t, CopyChunk> Buffer{};
    const TAddCorvaneFile* Current = nullptr;
    std::int32_t HeadLength = 0;
    std::uint32_t SpecialAttr1 = 0;
    std::uint32_t SpecialAttr2 = 0;
    std::uint32_t SpecialAttr3 = 0;
    std::int64_t BytesSinceTick = 0;  // wide, so a huge frame cannot overflow it
    std::int32_t ProgressMax = 0;
    int pauseMs_ = kDefaultPauseMs;  // the host's pause, taken once per run
    ByteTap* tap_ = nullptr;         // the host's, taken once per run
    int currentIndex_ = -1;          // run-list index of Current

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
    // The system's error of the first failed write to the destination, from whichever thread
    // wrote (the worker while it copies, the library thread while it replays); 0 for none.
    int writeError_ = 0;

    std::atomic<std::int64_t> bytesWritten_{0};
    std::atomic<int> recordingIndex_{-1};

    std::atomic<bool> stopRequested_{false};
    bool ended_ = false;  // a failure or a stop has ended the run
    // The MP4 made from the bytes as they are written, when the host asks for one.
    std::unique_ptr<Mp4Side> mp4_;
    bool mp4Noted_ = false;  // the recording the MP4 could not carry is named
    RunOutcome outcome_;
};

// The frame callback handed to the library: `user` is the worker whose replay it is. The
// worker stops every replay (Playback_Stop returns once no callback runs) before it moves on,
// so a callback never reaches a released worker.
void OriginalFrameCallback(int32_t port, const PlaybackFrame* frame, uintptr_t user);
// The read callback handed to the library when the host has a tap: `user` is the worker.
void ReplayReadCallback(int32_t port, uint64_t offset, const uint8_t* data, int32_t size,
                        uintptr_t user);

// The start command's step: a new worker for `host`, started at once.
std::shared_ptr<TWriteFileThread> StartRun(RunHost& host, platform::Sleeper& sleeper);

// The destination path: the folder text, the separator, the name text trimmed of blanks and
// control characters at both ends, and ".mp4" (Mp4FileName).
std::string FormDestPath(const std::string& folder, const std::string& name);

}  // namespace corvane::engine
