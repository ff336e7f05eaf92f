#pragma once
// The headless front end for worker tests, and a sleeper that counts pauses without sleeping.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/headless_host.h"
#include "platform/event_loop.h"
#include "platform/file_io.h"
#include "platform/sleeper.h"
#include "platform/window_messages.h"

namespace corvane::enginetest {

// The engine's headless host, with a record of what the worker asked for and on which thread.
class FakeHost final : public engine::HeadlessHost {
  public:
    FakeHost(std::string folder, std::string name, std::vector<engine::ListEntry> entries,
             bool overwrite = false)
        : HeadlessHost({std::move(entries), std::move(folder), std::move(name),
                        engine::kDefaultPauseMs, nullptr, overwrite}) {}

    // No settle unless a test asks for one: its files are all new.
    int SettleMs() const override { return settleMs; }
    int settleMs = 0;

    void EnterRunningState(std::int32_t progressMax) override {
        CheckUiThread();
        HeadlessHost::EnterRunningState(progressMax);
    }
    // Every step on the UI thread, as a window takes them, so the test sees that thread.
    bool StepsOnUiThread() const override { return true; }
    void FinishRun(const engine::RunOutcome& outcome) override {
        CheckUiThread();
        outcome_ = outcome;
        HeadlessHost::FinishRun(outcome);
    }

    // The destination whose size each progress step records.
    void WatchDestination(std::string path) { destPath_ = std::move(path); }

    // Waits (bounded) for FinishRun; false when it never came.
    bool WaitFinished(std::chrono::seconds bound = std::chrono::seconds(30)) {
        return HeadlessHost::WaitFinished(bound).has_value();
    }
    // Read these once WaitFinished returned true.
    const engine::RunOutcome& Outcome() const { return outcome_; }
    const std::vector<std::int64_t>& StepDestSizes() const { return stepDestSizes_; }
    int OffUiThreadCalls() const { return offUiThread_.load(); }

  protected:
    void OnStep() override {
        CheckUiThread();
        stepDestSizes_.push_back(destPath_.empty() ? -1 : platform::QueryFileSize(destPath_));
    }

  private:
    void CheckUiThread() {
        if (!Ui().IsUiThread()) ++offUiThread_;
    }

    std::string destPath_;
    std::vector<std::int64_t> stepDestSizes_;
    std::atomic<int> offUiThread_{0};
    engine::RunOutcome outcome_;
};

// Counts pauses without sleeping. Each pause lets the UI thread handle what was queued so far
// (a posted end message, say), which is what a real 50 ms pause gives it time to do.
class CountingSleeper final : public platform::Sleeper {
  public:
    explicit CountingSleeper(platform::UiDispatcher& ui) : ui_(ui) {}
    void SleepMs(int ms) override {
        lastMs_ = ms;
        const int n = ++pauses_;
        totalMs_ += msPerPause >= 0 ? msPerPause.load() : ms;
        if (onPause) onPause(n);
        ui_.Invoke([] {});
    }
    // Counted like any pause. With waitUnlessMs set, it really waits (up to that bound) for the
    // flag instead of letting the UI thread run once, so a wait that is not cut short shows.
    void SleepMsUnless(int ms, const platform::WakeFlag& flag) override {
        ++endWaitPauses_;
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
    // The length asked for by the latest pause (SleepMs).
    int LastMs() const { return lastMs_.load(); }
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
    std::atomic<int> lastMs_{0};
    std::atomic<int> totalMs_{0};
    std::atomic<int> endWaitPauses_{0};
};

}  // namespace corvane::enginetest
