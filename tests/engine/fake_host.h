#pragma once
// A headless main window for worker tests: a plain event loop as the UI thread, a registered
// window whose WM_FILE_END handler sets FileEnded, and a record of what the worker asked for.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/run_host.h"
#include "engine/shared_state.h"
#include "platform/event_loop.h"
#include "platform/file_io.h"
#include "platform/sleeper.h"
#include "platform/window_messages.h"

namespace corvane::enginetest {

class FakeHost final : public engine::RunHost {
  public:
    FakeHost(std::string folder, std::string name, std::vector<engine::ListEntry> entries)
        : folder_(std::move(folder)), name_(std::move(name)), entries_(std::move(entries)) {
        handle_ = platform::RegisterWindow(
            loop_.Loop(), [](std::uint32_t msg, std::uintptr_t, std::intptr_t lparam) {
                if (msg == engine::WM_FILE_END) engine::OnFileEnd(lparam);
            });
    }
    ~FakeHost() override { platform::UnregisterWindow(handle_); }

    platform::UiDispatcher& Ui() override { return loop_.Loop(); }
    void EnterRunningState(std::int32_t progressMax) override {
        CheckUiThread();
        progressMax_ = progressMax;
    }
    void StepProgress() override {
        CheckUiThread();
        stepDestSizes_.push_back(destPath_.empty() ? -1 : platform::QueryFileSize(destPath_));
    }
    void FinishRun(const engine::RunOutcome& outcome) override {
        CheckUiThread();
        std::lock_guard lock(mutex_);
        outcome_ = outcome;
        finished_ = true;
        done_.notify_all();
    }
    std::vector<engine::ListEntry> ListEntries() const override { return entries_; }
    std::string FolderText() const override { return folder_; }
    std::string NameText() const override { return name_; }
    platform::WindowHandle NativeHandle() const override { return handle_; }

    // The destination whose size each progress step records.
    void WatchDestination(std::string path) { destPath_ = std::move(path); }

    // Waits (bounded) for FinishRun; false when it never came.
    bool WaitFinished(std::chrono::seconds bound = std::chrono::seconds(30)) {
        std::unique_lock lock(mutex_);
        return done_.wait_for(lock, bound, [&] { return finished_; });
    }
    // Read these once WaitFinished returned true.
    const engine::RunOutcome& Outcome() const { return outcome_; }
    std::int32_t ProgressMax() const { return progressMax_; }
    const std::vector<std::int64_t>& StepDestSizes() const { return stepDestSizes_; }
    int OffUiThreadCalls() const { return offUiThread_.load(); }

  private:
    void CheckUiThread() {
        if (!loop_.Loop().IsUiThread()) ++offUiThread_;
    }

    platform::EventLoopThread loop_;
    platform::WindowHandle handle_ = 0;
    std::string folder_, name_;
    std::vector<engine::ListEntry> entries_;
    std::string destPath_;
    std::int32_t progressMax_ = -1;
    std::vector<std::int64_t> stepDestSizes_;
    std::atomic<int> offUiThread_{0};
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    engine::RunOutcome outcome_;
};

// Counts pauses without sleeping. Each pause lets the UI thread handle what was queued so far
// (a posted end message, say), which is what a real 50 ms pause gives it time to do.
class CountingSleeper final : public platform::Sleeper {
  public:
    explicit CountingSleeper(platform::UiDispatcher& ui) : ui_(ui) {}
    void SleepMs(int ms) override {
        const int n = ++pauses_;
        totalMs_ += msPerPause >= 0 ? msPerPause.load() : ms;
        if (onPause) onPause(n);
        ui_.Invoke([] {});
    }
    // Counted like any pause. With waitUnlessMs set, it really waits (up to that bound) for the
    // flag instead of letting the UI thread run once, so a wait that is not cut short shows.
    void SleepMsUnless(int ms, const platform::WakeFlag& flag) override {
        if (&flag == &engine::FileEnded) ++endWaitPauses_;
        if (waitUnlessMs <= 0) {
            SleepMs(ms);
            return;
        }
        const int n = ++pauses_;
        totalMs_ += msPerPause >= 0 ? msPerPause.load() : ms;
        if (onPause) onPause(n);
        flag.WaitFor(waitUnlessMs);
    }
    // The run's clock: it moves only with the pauses counted here.
    std::uint64_t NowMs() override { return static_cast<std::uint64_t>(totalMs_.load()); }
    int Pauses() const { return pauses_.load(); }
    int TotalMs() const { return totalMs_.load(); }
    // Pauses that end early on FileEnded.
    int EndWaitPauses() const { return endWaitPauses_.load(); }
    // Runs on the worker thread at pause number n (from 1).
    std::function<void(int n)> onPause;
    int waitUnlessMs = 0;
    // What a pause adds to the clock; -1: the time asked for.
    std::atomic<int> msPerPause{-1};

  private:
    platform::UiDispatcher& ui_;
    std::atomic<int> pauses_{0};
    std::atomic<int> totalMs_{0};
    std::atomic<int> endWaitPauses_{0};
};

}  // namespace corvane::enginetest
