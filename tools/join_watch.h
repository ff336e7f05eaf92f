#pragma once
// The main thread's part of a run: it polls the worker for progress and acts on Ctrl-C, which
// the signal handler only counts.
#include <atomic>
#include <cstdint>
#include <optional>
#include <ostream>

#include "common/run_outcome.h"
#include "platform/sleeper.h"
#include "tools/join_progress.h"

namespace corvane::tools {

// What the watch needs of a run in progress (the headless host and its worker in the program).
class RunControl {
  public:
    virtual ~RunControl() = default;
    // The outcome once the run has ended; never waits.
    virtual std::optional<common::RunOutcome> Poll() = 0;
    virtual std::int64_t BytesWritten() const = 0;
    virtual int RecordingIndex() const = 0;
    // Stop after the recording in hand.
    virtual void Cancel() = 0;
    // Stop at once.
    virtual void Stop() = 0;
    // Waits `ms` by `clock` between two polls, or less once the run has ended (so the program
    // does not linger after the join).
    virtual void WaitBetweenPolls(int ms, platform::Sleeper& clock) { clock.SleepMs(ms); }
};

struct WatchResult {
    common::RunOutcome outcome;
    int inHand = -1;  // the recording in hand when the run ended
    int ctrlC = 0;    // how many Ctrl-C were acted on (0, 1 or 2)
};

constexpr int kPollMs = 200;

// Polls `run` every kPollMs by `clock` (RunControl::WaitBetweenPolls) until it ends. The first
// Ctrl-C counted in `interrupts` cancels it, the second stops it; each is announced on `messages`
// (nullptr: quiet). `progress` (nullptr: none) is updated at each poll and finished at the end.
WatchResult WatchRun(RunControl& run, platform::Sleeper& clock, const std::atomic<int>& interrupts,
                     ProgressDisplay* progress, std::ostream* messages);

}  // namespace corvane::tools
