// The merge run with the real playback library on real recordings, checked by ffprobe.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <random>

#include "engine/write_file_thread.h"
#include "platform/sleeper.h"
#include "tests/engine/fake_host.h"
#include "tests/engine/library_run.h"
#include "tests/engine/test_files.h"
#include "tests/support/ffprobe_checks.h"

namespace corvane::enginetest {
namespace {

namespace ts = corvane::testsupport;

// Makes small recordings in a scratch folder, joins them through RunWithLibrary and judges the
// result from several sides: the status and issues of the outcome, the faults CheckJoined finds in
// the joined file, and in two tests its leading bytes. The sources are hashed with sha256sum
// before and after the run, so nothing may alter them between the two Fingerprints calls. The hash
// is the first 64 characters of that tool's output, ahead of the file name. Without ffmpeg the
// tests are skipped, as they could not make their input.
std::string Sha256(const std::string& path) {
    return ts::RunCommand({"sha256sum", path}).out.substr(0, 64);
}

// The fingerprints of every regular file given, to show that a run changed none of them.
std::map<std::string, std::string> Fingerprints(const std::vector<engine::ListEntry>& entries) {
    std::map<std::string, std::string> sums;
    for (const engine::ListEntry& e : entries) {
        // The named pipe in one of the lists must not be hashed: opening it for reading would
        // block until something opened it for writing, and the test would hang.
        if (std::filesystem::is_regular_file(e.path)) sums[e.path] = Sha256(e.path);
    }
    return sums;
}

// The fixed seed gives the same bytes on each run, so a failure can be repeated. One draw is made
// per byte and its low 8 bits are kept.
Bytes RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes out(size);
    for (std::uint8_t& b : out) b = static_cast<std::uint8_t>(random());
    return out;
}

TEST(MergeRunWithTheLibrary, JoinsThreeRecordingsIntoOneContinuousRecording) {
    if (!ts::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    ScratchDir dir;
    ts::RecordingOptions options;
    options.audio = true;
    options.seconds = 2;
    std::vector<std::string> inputs;
    std::vector<engine::ListEntry> entries;
    for (int i = 0; i < 3; ++i) {
        // Two seconds at 25 frames a second are 50 frames, so the three recordings start at frames
        // 0, 50 and 100 and each carries on where the one before ended.
        options.firstFrame = i * 50;
        const std::string name = "rec" + std::to_string(i) + ".mp4";
        inputs.push_back(ts::MakeTestRecording(dir.Path(), name, options));
        entries.push_back({name, inputs.back()});
    }

    const auto before = Fingerprints(entries);

    // The library replays on its own threads: the pauses are real ones.
    const engine::RunOutcome outcome = RunWithLibrary(dir.Path(), entries);
    EXPECT_EQ(outcome.status, engine::RunStatus::Complete);
    EXPECT_TRUE(outcome.issues.empty());
    const Bytes joined = ReadBytes(outcome.destPath);
    const Bytes first = ReadBytes(inputs[0]);
    // The joined file has to be longer than the first recording, both to show that something was
    // appended and to keep the slice below within its bytes.
    ASSERT_GT(joined.size(), first.size());
    EXPECT_EQ(Slice(joined, 0, first.size()), first) << "the first recording is copied as is";
    EXPECT_EQ(Fingerprints(entries), before) << "a source was changed";

    // CheckJoined returns a list of faults, empty when the file is good; 1.0 / 25 is the length of
    // one frame in seconds. The list is printed on failure, so the message tells what was wrong.
    const std::vector<std::string> faults = ts::CheckJoined(outcome.destPath, inputs, 1.0 / 25);
    EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
}

TEST(MergeRunWithTheLibrary, WhatIsNotARecordingIsLeftOutAndTheRestPlaysAsOne) {
    if (!ts::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    ScratchDir dir;
    ts::RecordingOptions options;
    options.audio = true;
    options.seconds = 2;
    const std::string rec1 = ts::MakeTestRecording(dir.Path(), "rec1.mp4", options);
    options.firstFrame = 50;
    options.wrapInHeader = false;  // a later recording without our header
    const std::string rec2 = ts::MakeTestRecording(dir.Path(), "rec2.mp4", options);
    // The same options object serves all three recordings, so the header has to be switched on
    // again after rec2 went without it.
    options.firstFrame = 100;
    options.wrapInHeader = true;
    const std::string rec3 = ts::MakeTestRecording(dir.Path(), "rec3.mp4", options);
    // A recorder that pre-allocates its files leaves a zero-filled tail (sparse here).
    const auto rec3Data = std::filesystem::file_size(rec3);
    // Adds 64 MiB (67'108'864 bytes) of zeros. No issue is expected for rec3 below, so the tail
    // must not be taken as damage or as a recording still in use.
    std::filesystem::resize_file(rec3, rec3Data + (std::uintmax_t{64} << 20));

    const std::string text = dir.File("0-notes.mp4");
    WriteBytes(text, Bytes{'n', 'o', 't', ' ', 'a', ' ', 'r', 'e', 'c', 'o', 'r', 'd', 'i', 'n',
                           'g', '\n'});
    const std::string empty = dir.File("1-empty.mp4");
    WriteBytes(empty, {});
    const std::string random = dir.File("2-random.mp4");
    WriteBytes(random, RandomBytes(300000, 1));
    // Our header with an absurd length field.
    Bytes absurd = Slice(ReadBytes(rec1), 0, 100000);
    // The rest of the bytes stay those of a good recording, so the two changed here are the sole
    // reason to refuse the file.
    absurd[6] = 0xFF;
    absurd[7] = 0xFF;
    const std::string badHeader = dir.File("3-absurd.mp4");
    WriteBytes(badHeader, absurd);
    // A good header over a body with nothing replayable in it.
    const std::string noFrames = dir.File("4-noise.mp4");
    // The first 40 bytes of rec1 serve as the good header. The file therefore passes as a
    // recording and fails later, with NoFrames instead of NotRecording. Seed 2 keeps its noise
    // different from that of 2-random.mp4.
    WriteBytes(noFrames, Concat({Slice(ReadBytes(rec1), 0, 40), RandomBytes(300000, 2)}));
    const std::string fifo = dir.File("5-pipe.mp4");
    // The test stops here if the pipe cannot be made, since the NotRegularFile case below depends
    // on it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    // The rejects stand before, between and after good recordings. The very first entry is one of
    // them, so rec1 has to become the start of the joined file although it is second in the list.
    const std::vector<engine::ListEntry> entries = {
        {"0-notes.mp4", text},     {"rec1.mp4", rec1},   {"1-empty.mp4", empty},
        {"2-random.mp4", random},  {"rec2.mp4", rec2},   {"3-absurd.mp4", badHeader},
        {"4-noise.mp4", noFrames}, {"5-pipe.mp4", fifo}, {"rec3.mp4", rec3}};
    const auto before = Fingerprints(entries);

    const engine::RunOutcome outcome = RunWithLibrary(dir.Path(), entries);

    using engine::RecordingProblem;
    EXPECT_EQ(outcome.status, engine::RunStatus::Incomplete);
    // The six rejects are expected in list order, with one issue each; the comparison also fails
    // if rec1, rec2 or rec3 brings an issue of its own.
    EXPECT_EQ(outcome.issues, (std::vector<engine::RecordingIssue>{
                                  {text, RecordingProblem::NotRecording},
                                  {empty, RecordingProblem::EmptyFile},
                                  {random, RecordingProblem::NotRecording},
                                  {badHeader, RecordingProblem::NotRecording},
                                  {noFrames, RecordingProblem::NoFrames},
                                  {fifo, RecordingProblem::NotRegularFile},
                              }));
    // This has to come before rec3 is cut back below: its fingerprint was taken with the zero
    // tail, and the shorter file would look like a source the run had changed.
    EXPECT_EQ(Fingerprints(entries), before) << "a source was changed";
    // The first good recording is the joined file's start, header and all.
    const Bytes joined = ReadBytes(outcome.destPath);
    const Bytes first = ReadBytes(rec1);
    ASSERT_GT(joined.size(), first.size());
    EXPECT_EQ(Slice(joined, 0, first.size()), first);
    std::filesystem::resize_file(rec3, rec3Data);  // what the reader compares with
    const std::vector<std::string> faults =
        ts::CheckJoined(outcome.destPath, {rec1, rec2, rec3}, 1.0 / 25);
    EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
}

// The reverse of a later recording without the header: here the first one lacks it and the second
// has it. The run must still be Complete with no issue, so a missing header alone is not reported.
TEST(MergeRunWithTheLibrary, FirstRecordingWithoutOurHeaderGivesItsTimelineToTheNext) {
    if (!ts::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    ScratchDir dir;
    ts::RecordingOptions options;
    options.seconds = 2;
    options.wrapInHeader = false;
    const std::string rec1 = ts::MakeTestRecording(dir.Path(), "rec1.mp4", options);
    // Frame 50 follows directly on the first recording's two seconds at 25 frames a second, so the
    // joined file should play on without a gap.
    options.firstFrame = 50;
    options.wrapInHeader = true;
    const std::string rec2 = ts::MakeTestRecording(dir.Path(), "rec2.mp4", options);
    const std::vector<engine::ListEntry> entries = {{"rec1.mp4", rec1}, {"rec2.mp4", rec2}};
    const auto before = Fingerprints(entries);

    const engine::RunOutcome outcome = RunWithLibrary(dir.Path(), entries);

    EXPECT_EQ(outcome.status, engine::RunStatus::Complete);
    EXPECT_TRUE(outcome.issues.empty());
    EXPECT_EQ(Fingerprints(entries), before) << "a source was changed";
    const std::vector<std::string> faults =
        ts::CheckJoined(outcome.destPath, {rec1, rec2}, 1.0 / 25);
    EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
}

}  // namespace
}  // namespace corvane::enginetest
