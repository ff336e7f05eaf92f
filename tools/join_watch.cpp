#include "tools/join_watch.h"

#include <string>

#include "common/cli_texts.h"

namespace corvane::tools {

namespace {

void Say(ProgressDisplay* progress, std::ostream* messages, const char* words) {
    if (messages == nullptr) return;
    const std::string text = std::string("corvane-join: ") + words;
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
                // Drawn full only for a run that joined everything.
                progress->Finish(
                    result.outcome.status == common::RunStatus::Complete &&
                    (!result.outcome.cancelled || common::CancelCameTooLate(result.outcome)));
            }
            return result;
        }
        const int count = interrupts.load();
        // Two at once (SIGTERM, SIGHUP, a closed console, or two quick presses) stop at once:
        // the words of a first Ctrl-C would promise what does not happen.
        if (count == 1 && result.ctrlC < 1) {
            run.Cancel();
            result.ctrlC = 1;
            Say(progress, messages, common::kCliStoppingAfterText);
        }
        if (count >= 2 && result.ctrlC < 2) {
            run.Stop();
            result.ctrlC = 2;
            Say(progress, messages, common::kCliStoppingNowText);
        }
        if (progress != nullptr)
            progress->Update(clock.NowMs(), run.BytesWritten(), run.RecordingIndex());
        run.WaitBetweenPolls(kPollMs, clock);
    }
}

}  // namespace corvane::tools
