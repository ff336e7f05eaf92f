#pragma once
// A front end without a window: a plain event loop as the UI thread and a registered window
// handle for the library's end message. The command line, the benchmark and the tests run
// the merge worker through it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/run_host.h"
#include "engine/write_file_thread.h"
#include "platform/event_loop.h"
#include "platform/sleeper.h"

namespace corvane::engine {

// What a run is asked to do.
struct RunRequest {
    std::vector<ListEntry> entries;  // in join order
    std::string folder;              // destination folder
    std::string name;                // destination name; ".mp4" is added
    int pauseMs = kDefaultPauseMs;
    ByteTap* tap = nullptr;  // sees the bytes as they pass; outlives the run
    bool overwrite = false;  // an existing destination may be replaced by the whole join
    Mp4Choice mp4 = Mp4Choice::kNone;
};

class HeadlessHost : public RunHost {
  public:
    explicit HeadlessHost(RunRequest request);
    ~HeadlessHost() override;
    HeadlessHost(const HeadlessHost&) = delete;
    HeadlessHost& operator=(const HeadlessHost&) = delete;

    // Starts the run on its own worker; once per host.
    std::shared_ptr<TWriteFileThread> Start(platform::Sleeper& sleeper);
    // Waits (bounded) for the run to end; the outcome, or nothing when it has not ended.
    std::optional<RunOutcome> WaitFinished(std::chrono::milliseconds bound);
    // Stop after the recording in hand (the window's Cancel); any thread.
    void Cancel() { cancel_.store(true); }
    // Stop at once (the window closing); any thread.
    void Stop();

    std::int32_t ProgressMax() const { return progressMax_.load(); }
    std::int64_t Total() const { return total_; }
    const TRunList& RunList() const { return runList_; }  // once the run has ended

    // RunHost.
    platform::UiDispatcher& Ui() override { return loop_.Loop(); }
    void EnterRunningState(std::int32_t progressMax) override;
    void StepProgress() override;  // any thread
    bool StepsOnUiThread() const override { return false; }
    void FinishRun(const RunOutcome& outcome) override;
    std::vector<ListEntry> ListEntries() const override { return request_.entries; }
    std::int64_t ListedTotal() const override { return total_; }
    TRunList& RunListToBuild() override { return runList_; }
    std::string FolderText() const override { return request_.folder; }
    std::string NameText() const override { return request_.name; }
    bool CancelRequested() const override { return cancel_.load(); }
    FileEndSignal& FileEnded() override { return fileEnded_; }
    platform::WindowHandle NativeHandle() const override { return handle_; }
    int PauseMs() const override { return request_.pauseMs; }
    ByteTap* Tap() override { return request_.tap; }
    bool ReplaceAllowed() const override { return request_.overwrite; }
    Mp4Choice Mp4() const override { return request_.mp4; }

  protected:
    // Hooks for a derived host: OnRunningState on the UI thread, OnStep where StepProgress
    // runs (the UI thread when the derived host asks for StepsOnUiThread).
    virtual void OnStep() {}
    virtual void OnRunningState() {}

  private:
    RunRequest request_;
    std::int64_t total_ = 0;
    platform::EventLoopThread loop_;
    platform::WindowHandle handle_ = 0;
    TRunList runList_;
    FileEndSignal fileEnded_;
    std::atomic<bool> cancel_{false};
    std::atomic<std::int32_t> progressMax_{-1};
    std::shared_ptr<TWriteFileThread> worker_;
    std::mutex mutex_;
    std::condition_variable done_;
    std::optional<RunOutcome> outcome_;
};

}  // namespace corvane::engine
