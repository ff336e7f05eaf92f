// The command line's words: sizes, refusals and the end of a run.
#include "common/cli_texts.h"

#include <gtest/gtest.h>

#include "common/run_texts.h"

namespace corvane::common {
namespace {

// Pins the exact wording the command line prints: byte counts as decimal sizes, the reason a run
// was refused, and the report at its end. The refusal test fills one facts object and changes it
// step by step, so the order of its lines matters. The end-of-run test builds outcomes by hand
// with the Outcome helper, adjusts the fields a case needs, and compares the resulting texts with
// a table. No run takes place and no file is touched; the paths are plain strings.
TEST(CliSize, DecimalUnitsWithOneDecimal) {
    // Units step by 1000, and the one decimal is rounded, not cut: 1'260'000'000 gives 1.3 GB.
    // Rounding can carry into the next unit: 999'949 stays 999.9 kB, while 999'950 would round to
    // 1000.0 kB and so has to become 1.0 MB. INT64_MAX, about 9.22e18, shows that the largest
    // input still finds a unit.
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
    // The facts are already filled here, yet this refusal shows none of them: values that belong
    // to another reason must not leak into the sentence.
    EXPECT_EQ(CliRefusalText(StartRefusal::FewerThanTwo, facts), "need at least two recordings");
    EXPECT_EQ(CliRefusalText(StartRefusal::NotEnoughSpace, facts),
              "not enough free space for the joined file in /media/usb: the recordings need more "
              "than 2.9 MB, 2.4 MB is free");
    EXPECT_EQ(CliRefusalText(StartRefusal::CannotCreateFolder, facts),
              "cannot create the folder /media/usb: Permission denied");
    // Without a system reason the sentence has to end after the folder, with no colon left
    // hanging.
    facts.systemError.clear();
    EXPECT_EQ(CliRefusalText(StartRefusal::CannotCreateFolder, facts),
              "cannot create the folder /media/usb");
    facts.duplicate = "/r/a.mp4";
    EXPECT_EQ(CliRefusalText(StartRefusal::DuplicateRecording, facts),
              "/r/a.mp4 is listed more than once (by its name or through a link); list each "
              "recording once; nothing was written");
    // No refusal gives the empty text even though the facts are still filled from the checks
    // above.
    EXPECT_EQ(CliRefusalText(StartRefusal::None, facts), "");
    // The total must exceed the limit set next: 0xFFFFFFFF is 4'294'967'295, one byte less than 4
    // GiB, the most a FAT32 file can hold.
    facts.total = 4'700'000'000;
    facts.largestFile = 0xFFFFFFFFll;
    EXPECT_EQ(CliRefusalText(StartRefusal::FileTooLarge, facts),
              "the joined file would be 4.7 GB: the file system of /media/usb cannot hold a file "
              "this large (FAT32 holds at most 4 GiB); nothing was written");
    // This function takes the size as ready-made text. 4482Mb is the same total in binary
    // megabytes, cut down: 4'700'000'000 / 1'048'576 is about 4482.3.
    EXPECT_EQ(
        StartRefusalText(StartRefusal::FileTooLarge, "4482Mb", "/media/usb", "", 0xFFFFFFFFll),
        "The joined file would be 4482Mb, and the file system of /media/usb cannot hold a "
        "file this large (FAT32 holds at most 4 GiB). Choose another Backup Path.");
    // The window keeps its own words.
    EXPECT_EQ(StartRefusalText(StartRefusal::FewerThanTwo, "2Mb", "/x", "/y"),
              "You must choose 2 or over 2 files!");
}

// Takes the bytes appended from each recording in list order, at most three because there are
// three names. Each source counts 1'000'000 bytes, and a complete run may append 999'960 of them,
// so a figure below the file size does not by itself mean a recording was cut short. For a status
// outside the three tested below, writtenPath and writtenComplete keep their defaults and a case
// sets them itself.
RunOutcome Outcome(RunStatus status, std::vector<std::int64_t> appended) {
    RunOutcome outcome;
    outcome.status = status;
    outcome.destPath = "/out/j.mp4";
    // What a run that wrote something leaves in place (the cases below move it where needed).
    if (status == RunStatus::Complete || status == RunStatus::Incomplete ||
        status == RunStatus::WriteFailed) {
        outcome.writtenPath = outcome.destPath;
        outcome.writtenComplete = status == RunStatus::Complete;
    }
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
    // b.mp4 adds nothing and c.mp4 adds 900'000 bytes, so two of three count as joined and the
    // total of 1'900'000 reads 1.9 MB. c.mp4 has no issue and so gets no line of its own, although
    // it is shorter than its source.
    RunOutcome incomplete = Outcome(RunStatus::Incomplete, {1'000'000, 0, 900'000});
    incomplete.issues = {{"/r/b.mp4", RecordingProblem::NotRecording}};
    // A cancelled run still has the status Complete; the flag, the NotReached issues and the
    // missing bytes tell it from a finished one.
    RunOutcome cancelled = Outcome(RunStatus::Complete, {1'000'000, 0, 0});
    cancelled.cancelled = true;
    cancelled.issues = {{"/r/b.mp4", RecordingProblem::NotReached},
                        {"/r/c.mp4", RecordingProblem::NotReached}};
    // The helper set this to true because of the status, but two recordings were never reached, so
    // the file is not whole.
    cancelled.writtenComplete = false;
    // The flag is set here too, but all three recordings have their bytes and there is no issue,
    // so the text reports a finished join.
    RunOutcome tooLate = Outcome(RunStatus::Complete, {1'000'000, 999'960, 999'960});
    tooLate.cancelled = true;
    RunOutcome noDest = Outcome(RunStatus::DestinationFailed, {0, 0, 0});
    noDest.systemError = "Permission denied";
    // These issues are present, yet the expected text lists no recording, since the cause lies
    // with the destination.
    noDest.issues = {{"/r/a.mp4", RecordingProblem::NotReached},
                     {"/r/b.mp4", RecordingProblem::NotReached}};
    // 1'000'000 + 300'000 bytes read 1.3 MB. b.mp4 failed with some bytes written and is listed as
    // cut short; c.mp4, merely not reached, gets no line here, unlike after a cancel.
    RunOutcome full = Outcome(RunStatus::WriteFailed, {1'000'000, 300'000, 0});
    full.systemError = "No space left on device";
    full.issues = {{"/r/b.mp4", RecordingProblem::WriteFailed},
                   {"/r/c.mp4", RecordingProblem::NotReached}};
    RunOutcome stopped = Outcome(RunStatus::Stopped, {0, 0, 0});
    // Over an earlier file: a whole join replaces it; anything else is kept beside it.
    RunOutcome replaced = Outcome(RunStatus::Complete, {1'000'000, 999'960, 999'960});
    replaced.earlierFile = true;
    // Copied once cancelled is fully set up, so the issues and the cleared writtenComplete come
    // along. destPath still names the earlier file while writtenPath names what this run left, and
    // the sentence needs both.
    RunOutcome besideCancelled = cancelled;
    besideCancelled.earlierFile = true;
    besideCancelled.writtenPath = "/out/j (incomplete).mp4";
    // The helper gives a stopped run no writtenPath, so it is set below; that path and the
    // 1'200'000 bytes turn "nothing was written" into "what was written so far (1.2 MB)".
    RunOutcome besideStopped = Outcome(RunStatus::Stopped, {1'000'000, 200'000, 0});
    besideStopped.earlierFile = true;
    besideStopped.writtenPath = "/out/j (incomplete).mp4";
    RunOutcome stoppedOverEarlier = stopped;
    stoppedOverEarlier.earlierFile = true;
    // Every recording is in (2'999'920 bytes, shown as 3.0 MB) and just the replacing failed.
    // Setting writtenComplete makes the text speak of the whole join instead of an incomplete
    // file.
    RunOutcome replaceFailed = Outcome(RunStatus::WriteFailed, {1'000'000, 999'960, 999'960});
    replaceFailed.systemError = "Permission denied";
    replaceFailed.earlierFile = true;
    replaceFailed.writtenPath = "/out/j (2).mp4";
    replaceFailed.writtenComplete = true;
    RunOutcome exists = Outcome(RunStatus::DestinationExists, {0, 0, 0});
    exists.earlierFile = true;
    // What the run finds in the recordings themselves, with its detail.
    RunOutcome found = Outcome(RunStatus::Incomplete, {1'000'000, 0, 640});
    // b.mp4 has two issues and gets two lines but counts once, so the sentence still says 2 of 3.
    // c.mp4 counts as joined with a mere 640 bytes; the 1'500'000 in its line comes from the
    // detail text, not from the appended bytes.
    found.issues = {
        {"/r/b.mp4", RecordingProblem::CannotOpen, CannotOpenDetail("Permission denied")},
        {"/r/b.mp4", RecordingProblem::NoFrames},
        {"/r/c.mp4", RecordingProblem::StillGrowing, StillGrowingDetail(1'500'000)}};
    RunOutcome noted = Outcome(RunStatus::Complete, {1'000'000, 999'960, 999'960});
    noted.issues = {{"/r/b.mp4", RecordingProblem::HeaderDisagrees,
                     "its header says MPEG-2 but "
                     "it holds H.264"}};
    noted.cancelled = true;  // a note leaves a Ctrl-C after the last byte too late
    RunOutcome busy = Outcome(RunStatus::DestinationBusy, {0, 0, 0});
    // The partial name lost during the run: what happened, that nothing was put in place, and
    // where the run's file went.
    RunOutcome nameLost = Outcome(RunStatus::DestinationLost, {1'000'000, 999'960, 999'960});
    // The reason here is a whole clause, not a short system message, and is placed after the colon
    // unchanged.
    nameLost.systemError =
        "/out/j.mp4.partial was renamed during the run, so nothing was put "
        "in place";
    nameLost.earlierFile = true;
    nameLost.writtenPath = "/out/synced.mp4";
    nameLost.writtenComplete = true;
    // Same status as nameLost, but writtenPath is the destination itself and writtenComplete stays
    // false, so /out/j.mp4 is called incomplete. The 1'999'960 bytes round to 2.0 MB, and the
    // recording not reached is not listed.
    RunOutcome notReadBack = Outcome(RunStatus::DestinationLost, {1'000'000, 999'960, 0});
    notReadBack.systemError = "what was written could not be read back (Input/output error)";
    notReadBack.writtenPath = notReadBack.destPath;
    notReadBack.issues = {{"/r/c.mp4", RecordingProblem::NotReached}};

    // The outcomes are copied into this table, so they must be finished before it: a later change
    // to a variable would not reach its case. The sentences give full paths, while the indented
    // lines name a recording by its file name alone.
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
         "writing /out/j.mp4 failed: No space left on device; /out/j.mp4 is incomplete, it "
         "holds what was written so far (1.3 MB)\n"
         "  b.mp4: writing it to the joined file failed (cut short)"},
        {"stopped before a byte", stopped, "stopped at once; nothing was written"},
        {"a whole join over an earlier file", replaced,
         "joined 3 recordings into /out/j.mp4 (3.0 MB), replacing the earlier file"},
        {"cancelled over an earlier file", besideCancelled,
         "cancelled after a.mp4: the join ends with a.mp4; what was written so far (1.0 MB) is "
         "kept as /out/j (incomplete).mp4, an incomplete joined file; the earlier file "
         "/out/j.mp4 is unchanged\n"
         "  b.mp4: the run stopped before it\n  c.mp4: the run stopped before it"},
        {"stopped over an earlier file", besideStopped,
         "stopped at once: what was written so far (1.2 MB) is kept as /out/j (incomplete).mp4, "
         "an incomplete joined file; the earlier file /out/j.mp4 is unchanged"},
        {"stopped before a byte over an earlier file", stoppedOverEarlier,
         "stopped at once; nothing was written; the earlier file /out/j.mp4 is unchanged"},
        {"a whole join that could not replace the earlier file", replaceFailed,
         "writing /out/j.mp4 failed: Permission denied; the whole join (3.0 MB) is kept as "
         "/out/j (2).mp4; the earlier file /out/j.mp4 is unchanged"},
        {"an existing file without --overwrite", exists,
         "/out/j.mp4 already exists; nothing was written (give --overwrite or -y to replace it "
         "with the new join once that is whole)"},
        {"could not be opened, nothing to play, still being written", found,
         "/out/j.mp4 is incomplete: joined 2 of 3 recordings (1.0 MB); left out or cut short:\n"
         "  b.mp4: the file could not be opened (Permission denied) (left out)\n"
         "  b.mp4: it holds nothing that can be played (left out)\n"
         "  c.mp4: it was still being written; joined up to 1500000 bytes (1.5 MB)"},
        {"a header that names another codec", noted,
         "Ctrl-C came after the last recording was written: joined 3 recordings into "
         "/out/j.mp4 (3.0 MB)\n"
         "  b.mp4: its header says MPEG-2 but it holds H.264"},
        {"busy", busy, "/out/j.mp4 is being written by another run; nothing was written"},
        {"the partial name lost", nameLost,
         "could not finish /out/j.mp4: /out/j.mp4.partial was renamed during the run, so nothing "
         "was put in place; the whole join (3.0 MB) is kept as /out/synced.mp4; the earlier file "
         "/out/j.mp4 is unchanged"},
        {"not read back", notReadBack,
         "could not finish /out/j.mp4: what was written could not be read back (Input/output "
         "error); /out/j.mp4 is incomplete, it holds what was written so far (2.0 MB)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CliOutcomeText(c.outcome), c.text) << c.what;
        // The system's reason is given once.
        if (!c.outcome.systemError.empty()) {
            const std::string text = CliOutcomeText(c.outcome);
            // Equal first and last positions mean a single occurrence. An empty reason has to be
            // skipped, because it would be found at both the start and the end of the text and
            // fail the comparison.
            EXPECT_EQ(text.find(c.outcome.systemError), text.rfind(c.outcome.systemError));
        }
    }
    // Both outcomes have the status Complete and the cancelled flag, so neither of these can
    // decide the answer.
    EXPECT_TRUE(CancelCameTooLate(tooLate));
    EXPECT_FALSE(CancelCameTooLate(cancelled));
}

}  // namespace
}  // namespace corvane::common
