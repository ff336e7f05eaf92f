// The command line's words: sizes, refusals and the end of a run.
#include "common/cli_texts.h"

#include <gtest/gtest.h>

#include "common/run_texts.h"

namespace corvane::common {
namespace {

TEST(CliSize, DecimalUnitsWithOneDecimal) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0 B"},
        {999, "999 B"},
        {1000, "1.0 kB"},
        {2'941'088, "2.9 MB"},
        {2'400'256, "2.4 MB"},
        {999'949, "999.9 kB"},
        {999'950, "1.0 MB"},  // not "1000.0 kB"
        {1'260'000'000, "1.3 GB"},
        {INT64_MAX, "9.2 EB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(CliSize(bytes), text) << bytes;
}

TEST(CliRefusalText, PlainSentencesWithTheReason) {
    CliRefusalFacts facts;
    facts.total = 2'941'088;
    facts.freeBytes = 2'400'256;
    facts.folder = "/media/usb";
    facts.systemError = "Permission denied";
    EXPECT_EQ(CliRefusalText(StartRefusal::FewerThanTwo, facts), "need at least two recordings");
    EXPECT_EQ(CliRefusalText(StartRefusal::NotEnoughSpace, facts),
              "not enough free space for the joined file in /media/usb: the recordings need more "
              "than 2.9 MB, 2.4 MB is free");
    EXPECT_EQ(CliRefusalText(StartRefusal::CannotCreateFolder, facts),
              "cannot create the folder /media/usb: Permission denied");
    facts.systemError.clear();
    EXPECT_EQ(CliRefusalText(StartRefusal::CannotCreateFolder, facts),
              "cannot create the folder /media/usb");
    EXPECT_EQ(CliRefusalText(StartRefusal::None, facts), "");
    // The window keeps its own words.
    EXPECT_EQ(StartRefusalText(StartRefusal::FewerThanTwo, "2Mb", "/x", "/y"),
              "You must choose 2 or over 2 files!");
}

RunOutcome Outcome(RunStatus status, std::vector<std::int64_t> appended) {
    RunOutcome outcome;
    outcome.status = status;
    outcome.destPath = "/out/j.mp4";
    const char* names[] = {"/r/a.mp4", "/r/b.mp4", "/r/c.mp4"};
    for (std::size_t i = 0; i < appended.size(); ++i)
        outcome.recordings.push_back({names[i], 1'000'000, appended[i]});
    return outcome;
}

TEST(CliOutcomeText, EachEndInOneSentenceTheReasonOnce) {
    struct Case {
        const char* what;
        RunOutcome outcome;
        std::string text;
    };
    RunOutcome incomplete = Outcome(RunStatus::Incomplete, {1'000'000, 0, 900'000});
    incomplete.issues = {{"/r/b.mp4", RecordingProblem::NotRecording}};
    RunOutcome cancelled = Outcome(RunStatus::Complete, {1'000'000, 0, 0});
    cancelled.cancelled = true;
    cancelled.issues = {{"/r/b.mp4", RecordingProblem::NotReached},
                        {"/r/c.mp4", RecordingProblem::NotReached}};
    RunOutcome tooLate = Outcome(RunStatus::Complete, {1'000'000, 999'960, 999'960});
    tooLate.cancelled = true;
    RunOutcome noDest = Outcome(RunStatus::DestinationFailed, {0, 0, 0});
    noDest.systemError = "Permission denied";
    noDest.issues = {{"/r/a.mp4", RecordingProblem::NotReached},
                     {"/r/b.mp4", RecordingProblem::NotReached}};
    RunOutcome full = Outcome(RunStatus::WriteFailed, {1'000'000, 300'000, 0});
    full.systemError = "No space left on device";
    full.issues = {{"/r/b.mp4", RecordingProblem::WriteFailed},
                   {"/r/c.mp4", RecordingProblem::NotReached}};
    RunOutcome stopped = Outcome(RunStatus::Stopped, {0, 0, 0});

    const Case cases[] = {
        {"complete", Outcome(RunStatus::Complete, {1'000'000, 999'960, 999'960}),
         "joined 3 recordings into /out/j.mp4 (3.0 MB)"},
        {"incomplete", incomplete,
         "/out/j.mp4 is incomplete: joined 2 of 3 recordings (1.9 MB); left out or cut short:\n"
         "  b.mp4: it is not a recording (left out)"},
        {"cancelled", cancelled,
         "cancelled after a.mp4: /out/j.mp4 is incomplete, it ends with a.mp4 (1.0 MB)\n"
         "  b.mp4: the run stopped before it\n  c.mp4: the run stopped before it"},
        {"Ctrl-C after the last byte", tooLate,
         "Ctrl-C came after the last recording was written: joined 3 recordings into "
         "/out/j.mp4 (3.0 MB)"},
        {"the destination could not be made: no recording blamed", noDest,
         "cannot create /out/j.mp4: Permission denied; nothing was written"},
        {"a full disk", full,
         "writing /out/j.mp4 failed: No space left on device; nothing of this run was kept\n"
         "  b.mp4: writing it to the joined file failed (cut short)"},
        {"stopped before a byte", stopped, "stopped at once; nothing was written"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CliOutcomeText(c.outcome), c.text) << c.what;
        // The system's reason is given once.
        if (!c.outcome.systemError.empty()) {
            const std::string text = CliOutcomeText(c.outcome);
            EXPECT_EQ(text.find(c.outcome.systemError), text.rfind(c.outcome.systemError));
        }
    }
    EXPECT_TRUE(CancelCameTooLate(tooLate));
    EXPECT_FALSE(CancelCameTooLate(cancelled));
}

}  // namespace
}  // namespace corvane::common
