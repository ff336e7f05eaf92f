#include "tools/join_watch.h"

namespace corvane::tools {

namespace {

void Say(ProgressDisplay* progress, std::ostream* messages, const char* text) {
    if (messages == nullptr) return;
    if (progress != nullptr) {
        progress->Message(text);
    } else {
        *messages << text << '\n' << std::flush;
    }
}

}  // namespace

WatchResult WatchRun(RunControl& run, platform::Sleeper& clock, const std::atomic<int>& interrupts,
                     ProgressDisplay* progress, std::ostream* messages) {
    WatchResult result;
    for (;;) {
        if (std::optional<common::RunOutcome> outcome = run.Poll()) {
            result.outcome = std::move(*outcome);
            result.inHand = run.RecordingIndex();
            if (progress != nullptr) {
                progress->Update(clock.NowMs(), run.BytesWritten(), result.inHand);
                progress->Finish();
            }
            return result;
        }
        const int count = interrupts.load();
        if (count >= 1 && result.ctrlC < 1) {
            run.Cancel();
            result.ctrlC = 1;
            Say(progress, messages,
                "corvane-join: stopping after the recording in hand (Ctrl-C again stops at once)");
        }
        if (count >= 2 && result.ctrlC < 2) {
            run.Stop();
            result.ctrlC = 2;
            Say(progress, messages, "corvane-join: stopping at once");
        }
        if (progress != nullptr)
            progress->Update(clock.NowMs(), run.BytesWritten(), run.RecordingIndex());
        run.WaitBetweenPolls(kPollMs, clock);
    }
}

}  // namespace corvane::tools
