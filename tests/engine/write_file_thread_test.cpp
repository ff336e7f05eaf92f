#include "engine/write_file_thread.h"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#else
#include <windows.h>
#endif

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "common/cli_texts.h"
#include "common/size_limit_text.h"
#include "engine/name_order.h"
#include "platform/file_faults.h"
#include "platform/paths.h"
#include "tests/engine/fake_host.h"
#include "tests/engine/fake_playback.h"
#include "tests/engine/test_files.h"

namespace corvane::engine {
void PrintTo(const RecordingIssue& i, std::ostream* os) {
    *os << "{" << i.path << ", " << static_cast<int>(i.problem) << "}";
}
}  // namespace corvane::engine

namespace corvane::enginetest {
namespace {

// The words the file routines give for a fault the seam injects, on this system.
std::string FaultText(platform::FileFault fault, [[maybe_unused]] bool read = false) {
#if defined(_WIN32)
    switch (fault) {
        case platform::FileFault::NoSpace:
            return platform::SystemErrorText(ERROR_DISK_FULL);
        default:
            return platform::SystemErrorText(read ? ERROR_READ_FAULT : ERROR_WRITE_FAULT);
    }
#else
    return std::strerror(fault == platform::FileFault::NoSpace ? ENOSPC : EIO);
#endif
}

using engine::RecordingIssue;
using engine::RecordingProblem;
using engine::RunStatus;

struct RunResult {
    engine::RunOutcome outcome;
    int pauses = 0;
    int endWaitPauses = 0;            // pauses that FileEnded cuts short
    std::vector<std::int64_t> steps;  // the destination's size at each progress step
    std::int32_t progressMax = 0;
    Bytes dest;
};

class WorkerTest : public ::testing::Test {
  protected:
    // A source file on disk, scripted in the fake library and listed for the run.
    std::string Source(const std::string& name, const Bytes& content, FakeRecording rec = {}) {
        const std::string path = dir.File(name);
        WriteBytes(path, content);
        return Listed(name, std::move(rec));
    }
    // Listed and scripted, but not on disk.
    std::string Listed(const std::string& name, FakeRecording rec = {}) {
        const std::string path = dir.File(name);
        fake.Add(path, std::move(rec));
        entries.push_back({name, path});
        return path;
    }
    std::string Dest() const { return engine::FormDestPath(dir.Path(), "joined"); }

    RunResult Run(const std::string& folder) {
        FakeHost host(folder, " joined ", entries, overwrite);
        host.settleMs = settleMs;
        host.WatchDestination(engine::PartialPathFor(Dest()));  // written there until the end
        CountingSleeper sleeper(host.Ui());
        sleeper.waitUnlessMs = waitUnlessMs;
        sleeper.onPause = [this, &sleeper](int n) {
            fake.PostPendingEnd();
            if (settleMs > 0 && sleeper.LastMs() == settleMs) {
                ++settles;
                if (onSettle) onSettle();
            }
            if (onPause) onPause(n);
        };
        running = &host;
        std::shared_ptr<engine::TWriteFileThread> worker = host.Start(sleeper);
        const bool finished = host.WaitFinished();
        EXPECT_TRUE(finished) << "the run never called FinishRun";
        if (!finished) worker->RequestStop();
        worker->Join();
        running = nullptr;
        runList = host.RunList();

        EXPECT_EQ(host.OffUiThreadCalls(), 0);
        EXPECT_EQ(fake.PairingFaults(), 0);
        EXPECT_FALSE(fake.PortOpen());
        RunResult r;
        r.outcome = host.Outcome();
        r.pauses = sleeper.Pauses();
        r.endWaitPauses = sleeper.EndWaitPauses();
        r.steps = host.StepDestSizes();
        r.progressMax = host.ProgressMax();
        // A destination that became a link to a device (the full-disk cases) is not read.
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status(Dest()))) {
            r.dest = ReadBytes(Dest());
        }
        return r;
    }
    RunResult Run() { return Run(dir.Path()); }

    ScratchDir dir;
    FakePlayback fake;
    std::vector<engine::ListEntry> entries;
    // The host of the run in progress, for hooks that cancel or stop it.
    engine::HeadlessHost* running = nullptr;
    engine::TRunList runList;  // of the latest run
    std::function<void(int)> onPause;
    int waitUnlessMs = 0;
    bool overwrite = true;           // the front end's answer when the destination exists
    int settleMs = 0;                // the host's settle before the run reports; 0: none
    int settles = 0;                 // settle pauses taken
    std::function<void()> onSettle;  // runs during the settle pause
};

FakeRecording Frames(std::vector<Bytes> frames, std::array<std::uint32_t, 3> values = {}) {
    FakeRecording rec;
    rec.frames = std::move(frames);
    rec.continuation = values;
    return rec;
}

TEST_F(WorkerTest, TwoRecordingsFirstByteForByteThenDeliveredFrames) {
    const Bytes a = Pattern(1000, 1), f1 = Pattern(300, 3), f2 = Pattern(700, 4);
    const std::string pa = Source("a.mp4", a, Header(40, {11, 22, 33}));
    const std::string pb = Source("b.mp4", Pattern(5000, 2), Frames({f1, f2}, {91, 92, 93}));

    const RunResult r = Run();

    EXPECT_EQ(r.dest, Concat({a, f1, f2}));
    // B continues from the values read from A before A was copied.
    EXPECT_EQ(fake.FrameCallbackCalls(), (std::vector<FrameCallbackCall>{{pb, 11, 22, 33}}));
    EXPECT_EQ(r.outcome.status, RunStatus::Complete);
    EXPECT_FALSE(r.outcome.cancelled);
    EXPECT_TRUE(r.outcome.issues.empty());
    EXPECT_EQ(r.outcome.destPath, dir.Path() + platform::kPathSeparator + "joined.mp4");
    // A's one chunk and its step; the pause after A; one poll; the pause after B.
    EXPECT_EQ(r.steps, (std::vector<std::int64_t>{1000}));
    EXPECT_EQ(r.pauses, 4);
    EXPECT_EQ(runList.size(), 2u);
    EXPECT_TRUE(engine::InRunList(&runList, pa));
    EXPECT_EQ(r.outcome.recordings,
              (std::vector<engine::RecordingResult>{{pa, 1000, 1000}, {pb, 5000, 1000}}));
}

// Names in any script are sorted, read and written: paths stay UTF-8 down to the system.
TEST_F(WorkerTest, NonAsciiNamesAreSortedReadAndWritten) {
    const Bytes a = Pattern(300, 1), f = Pattern(40, 2), g = Pattern(30, 3);
    const std::string pc = Source("\xE3\x82\xAB\xE3\x83\xA1\xE3\x83\xA9_03.mp4", Pattern(500, 4),
                                  Frames({g}));                // カメラ
    const std::string pa = Source("K\xC3\xA4mera_01.mp4", a);  // Kämera
    const std::string pb = Source("\xD0\x9A\xD0\xB0\xD0\xBC\xD0\xB5\xD1\x80\xD0\xB0_02.mp4",
                                  Pattern(500, 5), Frames({f}));  // Камера
    engine::SortByName(entries);
    const std::string name = "K\xC3\xA4mera \xD0\x9A\xD0\xB0\xD0\xBC \xE3\x82\xAB\xE3\x83\xA1";
    const std::string folder = dir.File("\xD0\x9A\xE3\x82\xAB");
    ASSERT_TRUE(platform::CreateDir(folder));

    FakeHost host(folder, name, entries);
    CountingSleeper sleeper(host.Ui());
    sleeper.onPause = [this](int) { fake.PostPendingEnd(); };
    auto worker = host.Start(sleeper);
    ASSERT_TRUE(host.WaitFinished());
    worker->Join();

    const std::string dest = folder + platform::kPathSeparator + name + ".mp4";
    EXPECT_EQ(host.Outcome().status, RunStatus::Complete);
    EXPECT_EQ(host.Outcome().destPath, dest);
    EXPECT_EQ(host.Outcome().recordings,
              (std::vector<engine::RecordingResult>{{pa, 300, 300}, {pb, 500, 40}, {pc, 500, 30}}));
    EXPECT_EQ(ReadBytes(dest), Concat({a, f, g}));
    EXPECT_FALSE(std::filesystem::exists(PathFromUtf8(engine::PartialPathFor(dest))));
}

TEST_F(WorkerTest, WaitForTheEndMessageEndsWhenItArrivesAndIsStillCounted) {
    // Each pause of that wait really waits here, for longer than the run may take: only the
    // end message can end it in time.
    waitUnlessMs = 60'000;
    const Bytes a = Pattern(1000, 1), f1 = Pattern(300, 3), f2 = Pattern(700, 4);
    Source("a.mp4", a, Header(40, {11, 22, 33}));
    Source("b.mp4", Pattern(5000, 2), Frames({f1, f2}));
    Source("c.mp4", Pattern(5000, 5), Frames({f2}));

    const RunResult r = Run();

    EXPECT_EQ(r.outcome.status, RunStatus::Complete);
    EXPECT_EQ(r.dest, Concat({a, f1, f2, f2}));
    // A's chunk, then for each recording its pause after; one cut-short wait each for B and C.
    EXPECT_EQ(r.pauses, 1 + 1 + 2 + 2);
    EXPECT_EQ(r.endWaitPauses, 2);
}

TEST_F(WorkerTest, ThirdRecordingContinuesFromValuesReadBackFromTheDestination) {
    const Bytes a = Pattern(1000, 1), f1 = Pattern(300, 3), f2 = Pattern(400, 4);
    Source("a.mp4", a, Header(40, {11, 22, 33}));
    const std::string pb = Source("b.mp4", Pattern(5000, 2), Frames({f1}));
    const std::string pc = Source("c.mp4", Pattern(5000, 5), Frames({f2}));

    const RunResult r = Run();

    EXPECT_EQ(r.dest, Concat({a, f1, f2}));
    const auto back = FakePlayback::ReadBackValues(1300);
    EXPECT_EQ(fake.FrameCallbackCalls(),
              (std::vector<FrameCallbackCall>{{pb, 11, 22, 33}, {pc, back[0], back[1], back[2]}}));
    EXPECT_EQ(r.outcome.status, RunStatus::Complete);
}

TEST_F(WorkerTest, MegabyteFirstRecordingStepsOncePerChunk) {
    const Bytes a = Pattern(1000000, 7), f = Pattern(100, 8);
    Source("a.mp4", a);
    Source("b.mp4", Pattern(100, 9), Frames({f}));

    const RunResult r = Run();

    // Header 40, then nine chunks of 102400 and one of 78360; a step after each.
    std::vector<std::int64_t> expected;
    for (int k = 1; k <= 9; ++k) expected.push_back(40 + 102400LL * k);
    expected.push_back(1000000);
    EXPECT_EQ(r.steps, expected);
    EXPECT_EQ(r.progressMax, (1000000 + 100) / 102400);
    EXPECT_EQ(r.pauses, 10 + 1 + 1 + 1);
    EXPECT_EQ(r.dest, Concat({a, f}));
}

TEST_F(WorkerTest, FramesPastTheSourceSizeAreDropped) {
    const Bytes a = Pattern(100, 1);
    const Bytes f400 = Pattern(400, 2), f600 = Pattern(600, 3), f700 = Pattern(700, 4),
                f1 = Pattern(1, 5), f100 = Pattern(100, 6);
    Source("a.mp4", a);
    // Source size 1000: 400 + 600 reaches it exactly and is written; the next byte passes it.
    Source("b.mp4", Pattern(1000, 7), Frames({f400, f600, f1}));
    // 400 + 700 passes it: that frame and every later one are dropped, even one that would fit.
    Source("c.mp4", Pattern(1000, 8), Frames({f400, f700, f100}));

    const RunResult r = Run();

    EXPECT_EQ(r.dest, Concat({a, f400, f600, f400}));
    EXPECT_EQ(r.outcome.status, RunStatus::Complete);
}

TEST_F(WorkerTest, FramePathStepsAfterMoreThanAChunkWithTheFramesAlreadyWritten) {
    const Bytes a = Pattern(100, 1);
    std::vector<Bytes> frames;
    for (std::uint8_t i = 0; i < 5; ++i) frames.push_back(Pattern(60000, i));
    // One frame larger than the buffer goes straight through.
    frames.push_back(Pattern(250000, 9));
    Source("a.mp4", a);
    Source("b.mp4", Pattern(1000000, 2), Frames(frames));

    const RunResult r = Run();

    // 120000 > 102400 after two frames; the excess is not carried over, so again after four;
    // then the 60000 + 250000 of the last two.
    EXPECT_EQ(r.steps, (std::vector<std::int64_t>{100, 100 + 120000, 100 + 240000, 100 + 550000}));
    Bytes expected = a;
    for (const Bytes& f : frames) expected.insert(expected.end(), f.begin(), f.end());
    EXPECT_EQ(r.dest, expected);
}

TEST_F(WorkerTest, FirstRecordingWithoutOurHeaderStillGivesItsValuesToTheNext) {
    // A bare program stream first: copied as it is, and its own timeline is continued (with
    // 0, 0, 0 the next recording's clocks would start again from zero and wrap).
    const Bytes a = Pattern(500, 1), f = Pattern(50, 2);
    Source("a.mp4", a, Header(0, {9, 8, 7}));
    const std::string pb = Source("b.mp4", Pattern(500, 3), Frames({f}));

    const RunResult r = Run();

    EXPECT_EQ(r.dest, Concat({a, f}));
    EXPECT_EQ(fake.FrameCallbackCalls(), (std::vector<FrameCallbackCall>{{pb, 9, 8, 7}}));
    EXPECT_EQ(r.outcome.status, RunStatus::Complete);
}

TEST_F(WorkerTest, LaterBareStreamIsReplayedAndARefusalKeepsTheValues) {
    // A later recording without our header goes through the frame path like any other, so its
    // clocks are carried on; a refused one leaves the values for the next.
    const Bytes a = Pattern(500, 1), f = Pattern(50, 4), g = Pattern(60, 6);
    Source("a.mp4", a, Header(40, {5, 6, 7}));
    FakeRecording refused = Frames({Pattern(10, 0)});
    refused.refuseCallback = true;
    const std::string pb = Source("b.mp4", Pattern(500, 2), refused);
    FakeRecording bare = Frames({f});
    bare.headerLength = 0;
    const std::string pc = Source("c.mp4", Pattern(300, 3), bare);
    const std::string pd = Source("d.mp4", Pattern(500, 5), Frames({g}));

    const RunResult r = Run();

    EXPECT_EQ(r.dest, Concat({a, f, g}));
    const auto back = FakePlayback::ReadBackValues(550);
    EXPECT_EQ(fake.FrameCallbackCalls(),
              (std::vector<FrameCallbackCall>{
                  {pb, 5, 6, 7}, {pc, 5, 6, 7}, {pd, back[0], back[1], back[2]}}));
    EXPECT_EQ(r.outcome.status, RunStatus::Incomplete);
    EXPECT_EQ(r.outcome.issues, (std::vector<RecordingIssue>{{pb, RecordingProblem::Refused}}));
}

TEST_F(WorkerTest, CancelDuringARecordingTakesEffectAfterIt) {
    const Bytes a = Pattern(100, 1), f1 = Pattern(30, 2), f2 = Pattern(40, 3);
    Source("a.mp4", a);
    const std::string pb = Source("b.mp4", Pattern(500, 4), Frames({f1, f2}));
    Source("c.mp4", Pattern(500, 5), Frames({Pattern(20, 6)}));
    fake.beforeFrame = [&](const std::string& path, std::size_t index) {
        if (path == pb && index == 1) running->Cancel();
    };

    const RunResult r = Run();

    EXPECT_EQ(r.dest, Concat({a, f1, f2}));
    EXPECT_EQ(fake.Plays(), 1);
    EXPECT_TRUE(r.outcome.cancelled);
    EXPECT_EQ(r.outcome.status, RunStatus::Complete);
    EXPECT_EQ(r.pauses, 4);  // B's pause came before the cancel was looked at
}

TEST_F(WorkerTest, DestinationPastFourGibIsReopenedAtItsTrueEnd) {
#if defined(_WIN32)
    GTEST_SKIP() << "the test grows the partial file from outside the run, which the run's "
                    "exclusive open of it refuses on Windows";
#endif
    const Bytes a = Pattern(100, 1), f1 = Pattern(30, 2), f2 = Pattern(4000, 3);
    Source("a.mp4", a);
    Source("b.mp4", Pattern(500, 4), Frames({f1}));
    Source("c.mp4", Pattern(5000, 5), Frames({f2}));
    const std::int64_t grown = (4LL << 30) + 100;
    bool once = false;
    fake.onReadBack = [&](const std::string& path) {
        // Between the passes the file is closed: grow it, sparse, past 4 GiB.
        if (!once) std::filesystem::resize_file(path, static_cast<std::uintmax_t>(grown));
        once = true;
    };

    // Run by hand: the destination is too big to read back whole.
    FakeHost host(dir.Path(), "joined", entries);
    CountingSleeper sleeper(host.Ui());
    sleeper.onPause = [this](int) { fake.PostPendingEnd(); };
    auto worker = host.Start(sleeper);
    ASSERT_TRUE(host.WaitFinished());
    worker->Join();
    EXPECT_EQ(host.Outcome().status, RunStatus::Complete);

    EXPECT_EQ(engine::FileSize64(Dest()), grown + static_cast<std::int64_t>(f2.size()));
    std::ifstream in(Dest(), std::ios::binary);
    in.seekg(grown);
    Bytes tail(f2.size());
    in.read(reinterpret_cast<char*>(tail.data()), static_cast<std::streamsize>(tail.size()));
    EXPECT_EQ(tail, f2);
    std::filesystem::remove(Dest());
}

TEST_F(WorkerTest, LeftOutRecordingsAreReportedAndTheRunGoesOn) {
    const Bytes a = Pattern(100, 1), f = Pattern(20, 2), g = Pattern(15, 7);
    Source("a.mp4", a);
    const std::string missing = Listed("b-missing.mp4", Frames({Pattern(5, 0)}));
    FakeRecording noStart = Frames({Pattern(5, 0)});
    noStart.playFails = true;
    const std::string pc = Source("c.mp4", Pattern(50, 3), noStart);
    FakeRecording refused = Frames({Pattern(5, 0)});
    refused.refuseCallback = true;
    const std::string pd = Source("d.mp4", Pattern(50, 4), refused);
    Source("e.mp4", Pattern(50, 5), Frames({f}));
    FakeRecording readError = Frames({g});
    readError.readError = true;
    const std::string pf = Source("f.mp4", Pattern(50, 6), readError);

    const RunResult r = Run();

    // What F delivered before its read error stays; it is reported as cut short.
    EXPECT_EQ(r.dest, Concat({a, f, g}));
    EXPECT_EQ(r.outcome.status, RunStatus::Incomplete);
    EXPECT_EQ(r.outcome.issues,
              (std::vector<RecordingIssue>{{missing, RecordingProblem::Missing},
                                           {pc, RecordingProblem::ReplayNotStarted},
                                           {pd, RecordingProblem::Refused},
                                           {pf, RecordingProblem::ShortRead}}));
    // A: chunk + after; the missing one: none; C: not waited for, only the pause after it;
    // D: after; E and F: one poll + after each.
    EXPECT_EQ(r.pauses, 8);
}

TEST_F(WorkerTest, ReplayThatStopsDeliveringIsGivenUpAfterTheBound) {
    const Bytes a = Pattern(100, 1), f1 = Pattern(20, 2), f2 = Pattern(30, 3);
    Source("a.mp4", a);
    FakeRecording stalls = Frames({f1});
    stalls.neverEnds = true;
    const std::string pb = Source("b.mp4", Pattern(50, 4), stalls);
    const std::string pc = Source("c.mp4", Pattern(50, 5), Frames({f2}));

    const RunResult r = Run();

    EXPECT_EQ(r.dest, Concat({a, f1, f2}));
    EXPECT_EQ(r.outcome.status, RunStatus::Incomplete);
    EXPECT_EQ(r.outcome.issues,
              (std::vector<RecordingIssue>{{pb, RecordingProblem::ReplayStalled}}));
    constexpr int kStallPauses =
        engine::TWriteFileThread::kStallMs / engine::TWriteFileThread::kPauseMs;
    EXPECT_EQ(r.pauses, 2 + kStallPauses + 1 + 1 + 1);
    // What B delivered before it stalled is part of what C continues.
    const auto back = FakePlayback::ReadBackValues(120);
    EXPECT_EQ(fake.FrameCallbackCalls().back(), (FrameCallbackCall{pc, back[0], back[1], back[2]}));
}

TEST_F(WorkerTest, SourceThatShrinksEndsItsCopyAndTheRunGoesOn) {
    const Bytes a = Pattern(300000, 1), f = Pattern(20, 3);
    const std::string pa = Source("a.mp4", a);
    Source("c.mp4", Pattern(50, 4), Frames({f}));
    onPause = [&](int n) {
        if (n == 1) std::filesystem::resize_file(pa, 150000);  // after A's first chunk
    };

    const RunResult r = Run();

    EXPECT_EQ(r.dest, Concat({Slice(a, 0, 150000), f}));
    EXPECT_EQ(r.outcome.issues, (std::vector<RecordingIssue>{{pa, RecordingProblem::ShortRead}}));
    EXPECT_EQ(r.outcome.status, RunStatus::Incomplete);
}

TEST_F(WorkerTest, WhatCannotBeJoinedIsLeftOutAndNamed) {
    // First: not a recording, so the next good one is the first and supplies the header.
    FakeRecording text = Frames({});
    text.openFails = true;
    const std::string p0 = Source("0-text.mp4", Pattern(90, 0), text);
    const Bytes a = Pattern(300, 1), f = Pattern(40, 2), g = Pattern(30, 3);
    const std::string pa = Source("a.mp4", a, Header(40, {5, 6, 7}));
    const std::string pb = Source("b-empty.mp4", {}, Frames({f}));
    const std::string pc = Source("c-fifo.mp4", {}, Frames({f}));
    std::filesystem::remove(pc);
#if defined(_WIN32)
    // Windows has no FIFO in a folder: a folder under the name is what is not a regular file.
    std::filesystem::create_directory(pc);
#else
    ASSERT_EQ(::mkfifo(pc.c_str(), 0600), 0);
#endif
    const std::string pd = Source("d-random.mp4", Pattern(90, 4), text);
    // A header, but nothing in the body that replays.
    const std::string pe = Source("e-no-frames.mp4", Pattern(500, 5), Frames({}));
    // Replayed to its end, which came 32 bytes before the listed size (the file shrank).
    FakeRecording shrunk = Frames({g});
    shrunk.replayPosition = 500 - 32;
    const std::string pf = Source("f-shrunk.mp4", Pattern(500, 6), shrunk);
    const std::string pg = Source("g.mp4", Pattern(500, 7), Frames({f}));

    const RunResult r = Run();

    EXPECT_EQ(r.dest, Concat({a, g, f}));
    EXPECT_EQ(r.outcome.status, RunStatus::Incomplete);
    EXPECT_EQ(r.outcome.issues, (std::vector<RecordingIssue>{
                                    {p0, RecordingProblem::NotRecording},
                                    {pb, RecordingProblem::EmptyFile},
                                    {pc, RecordingProblem::NotRegularFile},
                                    {pd, RecordingProblem::NotRecording},
                                    {pe, RecordingProblem::NoFrames},
                                    {pf, RecordingProblem::EndedEarly},
                                }));
    const auto calls = fake.FrameCallbackCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], (FrameCallbackCall{pe, 5, 6, 7}));
}

TEST_F(WorkerTest, NothingJoinableWritesNothing) {
    const Bytes old = Pattern(700, 9);
    WriteBytes(Dest(), old);
    FakeRecording text = Frames({});
    text.openFails = true;
    const std::string pa = Source("a.mp4", Pattern(90, 1), text);
    const std::string pb = Source("b.mp4", {}, Frames({Pattern(10, 2)}));

    const RunResult r = Run();

    EXPECT_EQ(r.outcome.status, RunStatus::NothingToJoin);
    EXPECT_EQ(r.outcome.issues, (std::vector<RecordingIssue>{{pa, RecordingProblem::NotRecording},
                                                             {pb, RecordingProblem::EmptyFile}}));
    EXPECT_EQ(r.dest, old);
    EXPECT_FALSE(std::filesystem::exists(engine::PartialPathFor(Dest())));
}

TEST_F(WorkerTest, CompleteRunReplacesTheEarlierFileOnlyAtItsEnd) {
    const Bytes old = Pattern(700, 9), a = Pattern(300, 1), f = Pattern(40, 2);
    WriteBytes(Dest(), old);
    Source("a.mp4", a);
    Source("b.mp4", Pattern(500, 3), Frames({f}));
    std::vector<Bytes> seenMidRun;
    onPause = [&](int) { seenMidRun.push_back(ReadBytes(Dest())); };

    const RunResult r = Run();

    EXPECT_EQ(r.outcome.status, RunStatus::Complete);
    EXPECT_EQ(r.dest, Concat({a, f}));
    // While the run went on, the earlier file stayed whole under its name.
    ASSERT_FALSE(seenMidRun.empty());
    for (const Bytes& seen : seenMidRun) EXPECT_EQ(seen, old);
    EXPECT_FALSE(std::filesystem::exists(engine::PartialPathFor(Dest())));
}

TEST_F(WorkerTest, DestinationRefusedBeforeAnythingIsWritten) {
    const Bytes old = Pattern(700, 9);
    struct Case {
        const char* what;
        std::function<void()> arrange;
        RunStatus status;
        bool keepsOld;
    };
    platform::FileHandle otherRun = platform::kInvalidFile;
    const Case cases[] = {
        {"another run holds it",
         [&] {
             WriteBytes(Dest(), old);
             bool busy = false;
             otherRun = platform::FileCreateLocked(engine::PartialPathFor(Dest()), busy);
             ASSERT_TRUE(platform::IsValid(otherRun));
         },
         RunStatus::DestinationBusy, true},
        {"a folder", [&] { std::filesystem::create_directory(Dest()); },
         RunStatus::DestinationNotFile, false},
#if !defined(_WIN32)
        // Windows has no FIFO or device that a folder entry could name.
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(Dest().c_str(), 0600), 0); },
         RunStatus::DestinationNotFile, false},
        {"a link to a device", [&] { std::filesystem::create_symlink("/dev/null", Dest()); },
         RunStatus::DestinationNotFile, false},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        entries.clear();
        std::filesystem::remove_all(Dest());
        Source("a.mp4", Pattern(100, 1));
        Source("b.mp4", Pattern(100, 2), Frames({Pattern(10, 3)}));
        c.arrange();
        const int playsBefore = fake.Plays();

        const RunResult r = Run();

        EXPECT_EQ(r.outcome.status, c.status);
        EXPECT_TRUE(r.outcome.issues.empty());
        EXPECT_TRUE(r.steps.empty());
        EXPECT_EQ(r.pauses, 0);
        EXPECT_EQ(fake.Plays(), playsBefore);
        if (c.keepsOld) {
            EXPECT_EQ(r.dest, old);
        }
        if (platform::IsValid(otherRun)) {
            // The other run's partial file is untouched, and it is still that run's.
            EXPECT_EQ(engine::FileSize64(engine::PartialPathFor(Dest())), 0);
            platform::FileClose(otherRun);
            otherRun = platform::kInvalidFile;
        }
    }
}

TEST_F(WorkerTest, DestinationNameTooLongGetsTheSystemsReason) {
    const std::string pa = Source("a.mp4", Pattern(100, 1));
    const std::string pb = Source("b.mp4", Pattern(100, 2), Frames({Pattern(10, 3)}));
    FakeHost host(dir.Path(), std::string(300, 'n'), entries);
    CountingSleeper sleeper(host.Ui());
    auto worker = host.Start(sleeper);
    ASSERT_TRUE(host.WaitFinished());
    worker->Join();

    EXPECT_EQ(host.Outcome().status, RunStatus::DestinationFailed);
    EXPECT_EQ(host.Outcome().systemError, std::strerror(ENAMETOOLONG));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2);
}

// A name's length is what the file system counts: bytes on POSIX, UTF-16 units on Windows, where
// 100 Japanese characters (300 bytes) make a name that fits.
TEST_F(WorkerTest, NameLengthIsCountedAsTheFileSystemCountsIt) {
    Source("a.mp4", Pattern(100, 1));
    Source("b.mp4", Pattern(100, 2), Frames({Pattern(10, 3)}));
    std::string name;
    for (int i = 0; i < 100; ++i) name += "\xE3\x82\xAB";  // カ
    FakeHost host(dir.Path(), name, entries);
    CountingSleeper sleeper(host.Ui());
    sleeper.onPause = [this](int) { fake.PostPendingEnd(); };
    auto worker = host.Start(sleeper);
    ASSERT_TRUE(host.WaitFinished());
    worker->Join();

#if defined(_WIN32)
    EXPECT_EQ(host.Outcome().status, RunStatus::Complete);
    EXPECT_EQ(engine::FileSize64(engine::FormDestPath(dir.Path(), name)), 110);
#else
    EXPECT_EQ(host.Outcome().status, RunStatus::DestinationFailed);
    EXPECT_EQ(host.Outcome().systemError, std::strerror(ENAMETOOLONG));
#endif
}

TEST(PartialPath, BesideTheDestinationAndShortenedTheSameWayWhenTooLong) {
    EXPECT_EQ(engine::PartialPathFor("/x/_Backup_/20240315.mp4"),
              "/x/_Backup_/20240315.mp4.partial");
    const std::string longName = "/x/" + std::string(250, 'n') + ".mp4";
    const std::string partial = engine::PartialPathFor(longName);
    EXPECT_EQ(partial.size(), 3u + 255u);
    EXPECT_EQ(partial.substr(0, 3 + 200), longName.substr(0, 3 + 200));
    EXPECT_EQ(engine::PartialPathFor(longName), partial);
    EXPECT_NE(engine::PartialPathFor("/x/" + std::string(250, 'n') + ".MP4"), partial);
#if defined(_WIN32)
    // Shortened between two characters: the name stays UTF-8, 255 UTF-16 units at most.
    std::string kana;
    for (int i = 0; i < 250; ++i) kana += "\xE3\x82\xAB";
    const std::string shortened = engine::PartialPathFor("C:\\x\\" + kana + ".mp4");
    EXPECT_EQ(shortened.substr(0, 5 + 76 * 3), "C:\\x\\" + kana.substr(0, 76 * 3));
    EXPECT_EQ(shortened.substr(5 + 76 * 3, 1), "~");
    EXPECT_EQ(engine::PartialPathFor("C:\\x\\" + kana.substr(0, 200 * 3) + ".mp4"),
              "C:\\x\\" + kana.substr(0, 200 * 3) + ".mp4.partial");
#endif
}

TEST_F(WorkerTest, StallBoundCountsReadingAsProgressAndTimeByTheClock) {
    // B reads a long stretch without frames (a zero-filled tail): its read position moves on
    // for far longer than the bound while no frame comes; then it ends.
    const Bytes a = Pattern(100, 1), f = Pattern(20, 2), g = Pattern(30, 3);
    Source("a.mp4", a);
    FakeRecording longGap = Frames({f});
    longGap.neverEnds = true;
    const std::string pb = Source("b.mp4", Pattern(500, 4), longGap);
    // C's pauses take no time on the clock (they end at once): many pauses are no stall.
    FakeRecording quick = Frames({g});
    quick.neverEnds = true;
    const std::string pc = Source("c.mp4", Pattern(500, 5), quick);
    constexpr int kGapPauses =
        3 * engine::TWriteFileThread::kStallMs / engine::TWriteFileThread::kPauseMs;
    int gapStart = 0;
    int quickStart = 0;

    FakeHost host(dir.Path(), "joined", entries);
    CountingSleeper sleeper(host.Ui());
    sleeper.onPause = [&](int n) {
        const auto calls = fake.FrameCallbackCalls();
        const std::string open = calls.empty() ? std::string() : calls.back().path;
        if (open == pb) {
            if (gapStart == 0) gapStart = n;
            if (n - gapStart < kGapPauses) {
                fake.SetReplayPosition(n);
            } else {
                fake.SetReplayPosition(-1);
                fake.PostEndNow();
            }
        } else if (open == pc) {
            if (quickStart == 0) {
                quickStart = n;
                sleeper.msPerPause = 0;
            } else if (n - quickStart >= kGapPauses) {
                sleeper.msPerPause = -1;
                fake.PostEndNow();
            }
        }
    };
    auto worker = host.Start(sleeper);
    const bool finished = host.WaitFinished();
    if (!finished) worker->RequestStop();
    worker->Join();

    ASSERT_TRUE(finished);
    EXPECT_EQ(host.Outcome().status, RunStatus::Complete);
    EXPECT_TRUE(host.Outcome().issues.empty());
    EXPECT_EQ(ReadBytes(Dest()), Concat({a, f, g}));
}

TEST_F(WorkerTest, HeaderLongerThanTheBufferIsCopiedWhole) {
    const Bytes a = Pattern(300000, 1), f = Pattern(20, 2);
    Source("a.mp4", a, Header(250000));
    Source("b.mp4", Pattern(50, 3), Frames({f}));

    const RunResult r = Run();

    EXPECT_EQ(r.dest, Concat({a, f}));
    EXPECT_EQ(r.steps, (std::vector<std::int64_t>{300000}));  // the header makes no step
}

TEST_F(WorkerTest, DestinationThatIsASourceIsRefusedBeforeAnythingIsWritten) {
    const Bytes old = Pattern(700, 9);
    struct Case {
        const char* what;
        bool throughLink;
    };
    for (const Case c : {Case{"same path", false}, Case{"through another name", true}}) {
        SCOPED_TRACE(c.what);
        entries.clear();
        WriteBytes(Dest(), old);
        Source("a.mp4", Pattern(100, 1));
        std::string same = Dest();
        if (c.throughLink) {
            same = dir.File("link.mp4");
            std::filesystem::remove(same);
#if defined(_WIN32)
            // Symbolic links need a privilege on Windows; a second name of the file is as good.
            std::filesystem::create_hard_link(Dest(), same);
#else
            std::filesystem::create_symlink(Dest(), same);
#endif
        }
        entries.push_back({"joined.mp4", same});
        fake.Add(same, Frames({Pattern(10, 2)}));

        const RunResult r = Run();

        EXPECT_EQ(r.dest, old);
        EXPECT_EQ(r.outcome.status, RunStatus::RefusedSameAsSource);
        EXPECT_EQ(r.outcome.issues,
                  (std::vector<RecordingIssue>{{same, RecordingProblem::IsDestination}}));
        EXPECT_TRUE(r.steps.empty());
        EXPECT_EQ(fake.Plays(), 0);
    }
}

TEST_F(WorkerTest, DestinationThatCannotBeCreatedIsReported) {
    const std::string pa = Source("a.mp4", Pattern(100, 1));
    const std::string pb = Source("b.mp4", Pattern(100, 2), Frames({Pattern(10, 3)}));

    const RunResult r = Run(dir.File("no-such-folder"));

    EXPECT_EQ(r.outcome.status, RunStatus::DestinationFailed);
    EXPECT_EQ(r.outcome.issues, (std::vector<RecordingIssue>{{pa, RecordingProblem::NotReached},
                                                             {pb, RecordingProblem::NotReached}}));
    EXPECT_EQ(r.pauses, 0);
    EXPECT_EQ(fake.Plays(), 0);
}

// The run writes its file through the handle it holds, never by reopening the name: a partial
// file renamed away during the run (and a folder put under its name) still gets every byte,
// but it is not where the run would put it in place, so nothing is.
TEST_F(WorkerTest, APartialFileRenamedAwayIsWrittenByItsHandleButNotPutInPlace) {
#if defined(_WIN32)
    GTEST_SKIP() << "the test renames the partial file away during the run, which the run's "
                    "exclusive open of it refuses on Windows";
#endif
    const Bytes a = Pattern(100, 1), f = Pattern(20, 2), g = Pattern(10, 5);
    Source("a.mp4", a);
    Source("b.mp4", Pattern(50, 3), Frames({f}));
    Source("c.mp4", Pattern(50, 4), Frames({g}));
    bool moved = false;
    fake.onReadBack = [&](const std::string& path) {
        if (moved) return;
        moved = true;
        std::filesystem::rename(path, dir.File("kept.mp4"));
        std::filesystem::create_directory(path);
    };

    const RunResult r = Run();

    EXPECT_EQ(ReadBytes(dir.File("kept.mp4")), Concat({a, f, g}));
    EXPECT_EQ(r.outcome.status, RunStatus::DestinationLost);
    // Where the other program put it is told, as the whole join it is.
    EXPECT_EQ(r.outcome.writtenPath, dir.File("kept.mp4"));
    EXPECT_TRUE(r.outcome.writtenComplete);
    EXPECT_TRUE(std::filesystem::is_directory(engine::PartialPathFor(Dest())));
    EXPECT_FALSE(std::filesystem::exists(Dest()));
    EXPECT_EQ(fake.Plays(), 2);
}

#if defined(_WIN32)
TEST_F(WorkerTest, FullDiskStopsTheRunAndKeepsTheEarlierFile) {
    GTEST_SKIP() << "a full disk is made with a file size limit (RLIMIT_FSIZE), which Windows "
                    "does not have";
}
#else
// Files of this process cannot grow past `bytes` while it lives: a disk that fills up.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

  private:
    rlimit saved_{};
};

TEST_F(WorkerTest, FullDiskStopsTheRunAndKeepsTheEarlierFile) {
    const Bytes old = Pattern(700, 9);
    struct Case {
        const char* what;
        rlim_t limit;  // A is 100 bytes, B's frame 20, C's frame 20
        bool firstWriteFails;
    };
    for (const Case c : {Case{"byte copy", 60, true}, Case{"frame pass", 130, false}}) {
        SCOPED_TRACE(c.what);
        entries.clear();
        WriteBytes(Dest(), old);
        const std::string pa = Source("a.mp4", Pattern(100, 1));
        const std::string pb = Source("b.mp4", Pattern(50, 2), Frames({Pattern(20, 3)}));
        const std::string pc = Source("c.mp4", Pattern(50, 4), Frames({Pattern(20, 5)}));
        RunResult r;
        {
            FileSizeLimit full(c.limit);
            r = Run();
        }

        EXPECT_EQ(r.outcome.status, RunStatus::WriteFailed);
        // The process's size limit in its own words (not the file system's), told from the
        // thread that met it.
        EXPECT_EQ(r.outcome.systemError,
                  common::ProcessLimitText(static_cast<std::int64_t>(c.limit)));
        if (c.firstWriteFails) {
            EXPECT_EQ(r.outcome.issues,
                      (std::vector<RecordingIssue>{{pa, RecordingProblem::WriteFailed},
                                                   {pb, RecordingProblem::NotReached},
                                                   {pc, RecordingProblem::NotReached}}));
        } else {
            EXPECT_EQ(r.outcome.issues,
                      (std::vector<RecordingIssue>{{pc, RecordingProblem::WriteFailed}}));
        }
        // The broken join is not put in place: the earlier file is as it was, and what was
        // written is kept beside it under a name that says so.
        EXPECT_EQ(r.dest, old);
        EXPECT_FALSE(std::filesystem::exists(engine::PartialPathFor(Dest())));
        const std::string beside = dir.File("joined (incomplete).mp4");
        EXPECT_EQ(r.outcome.writtenPath, beside);
        EXPECT_FALSE(r.outcome.writtenComplete);
        EXPECT_TRUE(r.outcome.EarlierFileKept());
        // Every byte the file system took, up to the limit.
        EXPECT_EQ(ReadBytes(beside),
                  Slice(Concat({Pattern(100, 1), Pattern(20, 3), Pattern(20, 5)}), 0, c.limit));
        std::filesystem::remove(beside);
    }
}
#endif

TEST_F(WorkerTest, StopIsHonouredWithinOneFrameOrChunk) {
    struct Case {
        const char* what;
        bool duringFrames;
    };
    for (const Case c : {Case{"frame pass", true}, Case{"byte copy", false}}) {
        SCOPED_TRACE(c.what);
        entries.clear();
        std::filesystem::remove(Dest());
        const Bytes a = Pattern(500000, 1), f0 = Pattern(20, 2);
        Source("a.mp4", a);
        FakeRecording endless = Frames({f0, Pattern(30, 3), Pattern(40, 4)});
        endless.neverEnds = true;
        const std::string pb = Source("b.mp4", Pattern(5000, 5), endless);
        Source("c.mp4", Pattern(500, 6), Frames({Pattern(10, 7)}));
        fake.beforeFrame = [&](const std::string&, std::size_t index) {
            if (c.duringFrames && index == 1) running->Stop();
        };
        onPause = [&](int n) {
            if (!c.duringFrames && n == 2) running->Stop();
        };

        const RunResult r = Run();

        EXPECT_EQ(r.outcome.status, RunStatus::Stopped);
        if (c.duringFrames) {
            EXPECT_EQ(r.dest, Concat({a, f0}));
            EXPECT_EQ(r.pauses, 5 + 1);  // A's chunks and the pause after it; no poll
        } else {
            EXPECT_EQ(r.dest, Slice(a, 0, 40 + 2 * 102400));
            EXPECT_EQ(r.pauses, 2);
        }
        fake.beforeFrame = nullptr;
        onPause = nullptr;
    }
}

// The joined file as read back after a frame pass decides the next recording's values: when
// it cannot be read back, the run ends rather than continue from the values before.
TEST_F(WorkerTest, FailedReadBackEndsTheRunAsDestinationLost) {
    Source("a.mp4", Pattern(1000, 1), Header(40, {11, 22, 33}));
    Source("b.mp4", Pattern(5000, 2), Frames({Pattern(300, 3)}));
    const std::string pc = Source("c.mp4", Pattern(5000, 5), Frames({Pattern(400, 4)}));
    FakeRecording unreadable;
    unreadable.openFails = true;
    fake.Add(engine::PartialPathFor(Dest()), unreadable);

    const RunResult r = Run();

    EXPECT_EQ(r.outcome.status, RunStatus::DestinationLost);
    EXPECT_FALSE(r.outcome.systemError.empty());
    EXPECT_EQ(r.outcome.issues, (std::vector<RecordingIssue>{{pc, RecordingProblem::NotReached}}));
    EXPECT_EQ(fake.FrameCallbackCalls().size(), 1u) << "c was never replayed";
    // What was written before is kept, and said to be incomplete: with no earlier file it
    // takes the destination's name.
    EXPECT_EQ(r.outcome.writtenPath, Dest());
    EXPECT_FALSE(r.outcome.writtenComplete);
    EXPECT_EQ(r.dest, Concat({Pattern(1000, 1), Pattern(300, 3)}));
    EXPECT_FALSE(std::filesystem::exists(engine::PartialPathFor(Dest())));
}

// A run that wrote nothing removes its partial file; when the removal or the lock's close
// fails, the outcome says so rather than leave it unsaid.
TEST_F(WorkerTest, AFailedEndingOfTheUnusedPartialFileIsTold) {
    FakeRecording text = Frames({});
    text.openFails = true;
    Source("a.mp4", Pattern(90, 1), text);
    Source("b.mp4", Pattern(90, 2), text);
    const std::string partial = engine::PartialPathFor(Dest());
    // The calls of a clean run: its last two are the removal and the lock's close, in the
    // order the system needs (Windows removes no open file, so there the lock goes first).
    platform::SetFileFaultPlan({platform::FileFault::None, UINT64_MAX, false});
    ASSERT_EQ(Run().outcome.status, RunStatus::NothingToJoin);
    const std::uint64_t calls = platform::FileFaultCalls();
    ASSERT_GE(calls, 2u);
#if defined(_WIN32)
    // Windows removes no open file: there the lock's close comes first, then the removal.
    const std::uint64_t removal = calls, close = calls - 1;
    const std::string eio = platform::SystemErrorText(ERROR_WRITE_FAULT);
#else
    const std::uint64_t removal = calls - 1, close = calls;
    const std::string eio = std::strerror(EIO);
#endif

    platform::SetFileFaultPlan({platform::FileFault::IoError, removal, false});
    const RunResult removed = Run();
    EXPECT_EQ(removed.outcome.status, RunStatus::NothingToJoin);
    EXPECT_EQ(removed.outcome.systemError,
              "the partial file " + partial + " could not be removed (" + eio + ")");
    EXPECT_TRUE(std::filesystem::exists(partial));
    std::filesystem::remove(partial);

    platform::SetFileFaultPlan({platform::FileFault::IoError, close, false});
    const RunResult closed = Run();
    platform::SetFileFaultPlan({});
    EXPECT_EQ(closed.outcome.status, RunStatus::NothingToJoin);
    EXPECT_EQ(closed.outcome.systemError, eio);
    EXPECT_FALSE(std::filesystem::exists(partial));
}

// Sizes are labels too: each recording is joined to its end as it stands when its turn comes,
// and one that grows while it is joined is named with where it was joined up to.
TEST_F(WorkerTest, EachRecordingIsJoinedToItsSizeAtItsTurnAndGrowthIsNamed) {
    const Bytes a = Pattern(1000, 1), f400 = Pattern(400, 3), f600 = Pattern(600, 4),
                f700 = Pattern(700, 5), g = Pattern(300, 6);
    Source("a.mp4", a, Header(40, {11, 22, 33}));
    // Listed at 1000 bytes, 2000 by its turn (it was still being copied when it was listed).
    const std::string pb = Source("b.mp4", Pattern(1000, 2), Frames({f400, f600, f700}));
    // Still being written while it is joined.
    const std::string pc = Source("c.mp4", Pattern(1000, 7), Frames({g, g}));
    const auto append = [](const std::string& path, std::size_t bytes) {
        std::ofstream(PathFromUtf8(path), std::ios::binary | std::ios::app)
            << std::string(bytes, 'x');
    };
    onPause = [&](int n) {
        if (n == 1) append(pb, 1000);  // after a's only chunk, before b's turn
    };
    fake.beforeFrame = [&](const std::string& path, std::size_t index) {
        if (path == pc && index == 1) append(pc, 5000);
    };

    const RunResult r = Run();

    EXPECT_EQ(r.dest, Concat({a, f400, f600, f700, g, g}));
    EXPECT_EQ(r.outcome.status, RunStatus::Incomplete);
    ASSERT_EQ(r.outcome.issues.size(), 1u);
    EXPECT_EQ(r.outcome.issues[0].path, pc);
    EXPECT_EQ(r.outcome.issues[0].problem, RecordingProblem::StillGrowing);
    EXPECT_NE(r.outcome.issues[0].detail.find("it was still being written; joined up to 640"),
              std::string::npos)
        << r.outcome.issues[0].detail;
}

// How each way of ending leaves the files: only a whole join takes the destination's name
// from an earlier file; anything less is kept beside it, or in place when nothing was there.
TEST_F(WorkerTest, OnlyAWholeJoinReplacesTheEarlierFile) {
    const Bytes old = Pattern(700, 9), a = Pattern(300, 1), f = Pattern(40, 2), g = Pattern(30, 3);
    struct Case {
        const char* what;
        bool earlier;
        std::function<void(const std::string& pb)> arrange;
        bool whole;
        Bytes written;
    };
    const auto none = [](const std::string&) {};
    const auto cancelInB = [&](const std::string& pb) {
        fake.beforeFrame = [&, pb](const std::string& path, std::size_t) {
            if (path == pb) running->Cancel();
        };
    };
    const auto stopInB = [&](const std::string& pb) {
        fake.beforeFrame = [&, pb](const std::string& path, std::size_t) {
            if (path == pb) running->Stop();
        };
    };
    const Case cases[] = {
        {"complete over an earlier file", true, none, true, Concat({a, f, g})},
        {"complete, nothing there before", false, none, true, Concat({a, f, g})},
        {"cancelled over an earlier file", true, cancelInB, false, Concat({a, f})},
        {"cancelled, nothing there before", false, cancelInB, false, Concat({a, f})},
        {"stopped over an earlier file", true, stopInB, false, a},
        {"stopped, nothing there before", false, stopInB, false, a},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        entries.clear();
        std::filesystem::remove(Dest());
        std::filesystem::remove(dir.File("joined (incomplete).mp4"));
        if (c.earlier) WriteBytes(Dest(), old);
        Source("a.mp4", a);
        const std::string pb = Source("b.mp4", Pattern(500, 4), Frames({f}));
        Source("c.mp4", Pattern(500, 5), Frames({g}));
        c.arrange(pb);

        const RunResult r = Run();
        fake.beforeFrame = nullptr;

        const std::string beside = dir.File("joined (incomplete).mp4");
        const bool inPlace = c.whole || !c.earlier;
        EXPECT_EQ(r.outcome.writtenPath, inPlace ? Dest() : beside);
        EXPECT_EQ(r.outcome.writtenComplete, c.whole);
        EXPECT_EQ(r.outcome.earlierFile, c.earlier);
        EXPECT_EQ(r.outcome.EarlierFileKept(), c.earlier && !c.whole);
        EXPECT_EQ(ReadBytes(r.outcome.writtenPath), c.written);
        if (c.earlier && !c.whole) {
            EXPECT_EQ(r.dest, old);
        }
        EXPECT_EQ(std::filesystem::exists(beside), !inPlace);
        EXPECT_FALSE(std::filesystem::exists(engine::PartialPathFor(Dest())));
    }
}

// A cancel that comes during the last recording leaves nothing out: the join is whole.
TEST_F(WorkerTest, CancelDuringTheLastRecordingStillGivesAWholeJoin) {
    const Bytes old = Pattern(700, 9), a = Pattern(300, 1), f = Pattern(40, 2);
    WriteBytes(Dest(), old);
    Source("a.mp4", a);
    const std::string pb = Source("b.mp4", Pattern(500, 4), Frames({f}));
    fake.beforeFrame = [&](const std::string&, std::size_t) { running->Cancel(); };

    const RunResult r = Run();

    EXPECT_TRUE(r.outcome.cancelled);
    EXPECT_TRUE(r.outcome.writtenComplete);
    EXPECT_EQ(r.dest, Concat({a, f}));
}

TEST_F(WorkerTest, AnExistingDestinationIsReplacedOnlyWhenAllowed) {
    const Bytes old = Pattern(700, 9);
    WriteBytes(Dest(), old);
    Source("a.mp4", Pattern(300, 1));
    Source("b.mp4", Pattern(500, 4), Frames({Pattern(40, 2)}));
    overwrite = false;

    const RunResult r = Run();

    EXPECT_EQ(r.outcome.status, RunStatus::DestinationExists);
    EXPECT_EQ(fake.Plays(), 0);
    EXPECT_EQ(r.pauses, 0);
    EXPECT_EQ(r.dest, old);
    EXPECT_TRUE(r.outcome.writtenPath.empty());
    EXPECT_TRUE(r.outcome.EarlierFileKept());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                            std::filesystem::directory_iterator()),
              3);  // the sources and the earlier file, nothing else
}

#if !defined(_WIN32)
TEST_F(WorkerTest, AReadOnlyDestinationIsNotReplaced) {
    const Bytes old = Pattern(700, 9);
    WriteBytes(Dest(), old);
    std::filesystem::permissions(Dest(), std::filesystem::perms::owner_read |
                                             std::filesystem::perms::group_read |
                                             std::filesystem::perms::others_read);
    Source("a.mp4", Pattern(300, 1));
    Source("b.mp4", Pattern(500, 4), Frames({Pattern(40, 2)}));

    const RunResult r = Run();

    EXPECT_EQ(r.outcome.status, RunStatus::DestinationFailed);
    EXPECT_EQ(r.outcome.systemError, std::strerror(EACCES));
    EXPECT_EQ(fake.Plays(), 0);
    EXPECT_EQ(r.dest, old);
    EXPECT_FALSE(std::filesystem::exists(engine::PartialPathFor(Dest())));
}
#endif

// What an unfinished run keeps never takes the place of a file kept by an earlier one.
TEST_F(WorkerTest, AKeptFileNeverReplacesAnotherKeptOne) {
    const Bytes old = Pattern(700, 9), kept = Pattern(50, 8), a = Pattern(300, 1);
    WriteBytes(Dest(), old);
    WriteBytes(dir.File("joined (incomplete).mp4"), kept);
    Source("a.mp4", a);
    const std::string pb = Source("b.mp4", Pattern(500, 4), Frames({Pattern(40, 2)}));
    fake.beforeFrame = [&](const std::string&, std::size_t) { running->Stop(); };

    const RunResult r = Run();

    EXPECT_EQ(r.outcome.writtenPath, dir.File("joined (incomplete 2).mp4"));
    EXPECT_EQ(ReadBytes(r.outcome.writtenPath), a);
    EXPECT_EQ(ReadBytes(dir.File("joined (incomplete).mp4")), kept);
    EXPECT_EQ(r.dest, old);
}

TEST(KeepNames, SayWhatTheFileIsAndFitAFolderEntry) {
    const std::string folder = std::string("/x") + platform::kPathSeparator;
    EXPECT_EQ(engine::KeepNamesFor(folder + "20261215.mp4", false).front(),
              folder + "20261215 (incomplete).mp4");
    EXPECT_EQ(engine::KeepNamesFor(folder + "20261215.mp4", false)[1],
              folder + "20261215 (incomplete 2).mp4");
    EXPECT_EQ(engine::KeepNamesFor(folder + "20261215.mp4", true).front(),
              folder + "20261215 (2).mp4");
    // A name at the longest a folder entry takes is cut before its tail, never inside a
    // character.
    const std::string longName = std::string(237, 'a') + "\xC3\xA4\xC3\xA4\xC3\xA4.mp4";
    for (const std::string& name : engine::KeepNamesFor(folder + longName, false)) {
        const std::string part = platform::NamePart(name);
        EXPECT_LE(engine::NameLength(part), engine::kMaxNameLength);
        EXPECT_NE(part.find(" (incomplete"), std::string::npos);
        EXPECT_NE(static_cast<unsigned char>(part[part.find(" (incomplete") - 1]), 0xC3u);
    }
}

// Crash points: a join over an earlier file, cut off at every write, flush, close, rename and
// delete it makes in turn, by an I/O error, by a disk that stays full, and (POSIX) by the end
// of the process. After each, the destination's name holds the earlier file byte for byte or
// the whole new join, never anything else; the outcome says complete only of a whole file;
// no source changes.
class CrashPointTest : public WorkerTest {
  protected:
    void SetUp() override {
        a_ = Pattern(150000, 1);  // two chunks of the byte path
        f_ = Pattern(300, 2);
        g_ = Pattern(200, 3);
        Source("a.mp4", a_);
        Source("b.mp4", Pattern(500, 4), Frames({f_, Pattern(100, 5)}));
        Source("c.mp4", Pattern(500, 6), Frames({g_}));
        whole_ = Concat({a_, f_, Pattern(100, 5), g_});
        sources_ = {ReadBytes(dir.File("a.mp4")), ReadBytes(dir.File("b.mp4")),
                    ReadBytes(dir.File("c.mp4"))};
    }
    void TearDown() override { platform::SetFileFaultPlan({}); }

    // The folder as before each run: the sources and the earlier file, nothing else.
    void Reset() {
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
            const std::string name = entry.path().filename().string();
            if (name != "a.mp4" && name != "b.mp4" && name != "c.mp4")
                std::filesystem::remove(entry.path());
        }
        WriteBytes(Dest(), old_);
    }
    void ExpectOnlyEarlierOrWhole(const std::string& what) {
        const Bytes dest = ReadBytes(Dest());
        EXPECT_TRUE(dest == old_ || dest == whole_)
            << what << ": the destination holds " << dest.size() << " bytes of something else";
        EXPECT_EQ(ReadBytes(dir.File("a.mp4")), sources_[0]) << what;
        EXPECT_EQ(ReadBytes(dir.File("b.mp4")), sources_[1]) << what;
        EXPECT_EQ(ReadBytes(dir.File("c.mp4")), sources_[2]) << what;
    }

    Bytes a_, f_, g_, whole_;
    const Bytes old_ = Pattern(700, 9);
    std::vector<Bytes> sources_;
};

TEST_F(CrashPointTest, EveryCutLeavesTheEarlierFileOrTheWholeJoin) {
    // A clean run first: the calls to walk, and the join they make.
    Reset();
    platform::SetFileFaultPlan({platform::FileFault::None, UINT64_MAX, false});
    const RunResult clean = Run();
    const std::uint64_t calls = platform::FileFaultCalls();
    platform::SetFileFaultPlan({});
    ASSERT_EQ(clean.outcome.status, RunStatus::Complete);
    ASSERT_EQ(clean.dest, whole_);
    ASSERT_GE(calls, 8u) << "writes, closes, the flush, the rename and the folder's flush";

    struct Kind {
        const char* what;
        platform::FileFault fault;
        bool sticky;
        std::string reason;  // the outcome's words for it, whichever thread met it
    };
    const std::string tooLarge = common::TooLargeText(dir.Path());
    for (const Kind& kind : {Kind{"I/O error", platform::FileFault::IoError, false,
                                  FaultText(platform::FileFault::IoError)},
                             Kind{"full disk", platform::FileFault::NoSpace, true,
                                  FaultText(platform::FileFault::NoSpace)},
                             Kind{"size limit", platform::FileFault::TooLarge, true, tooLarge}}) {
        int keptEarlier = 0, failed = 0;
        for (std::uint64_t n = 1; n <= calls; ++n) {
            const std::string what = std::string(kind.what) + " at call " + std::to_string(n);
            SCOPED_TRACE(what);
            Reset();
            platform::SetFileFaultPlan({kind.fault, n, kind.sticky});
            const RunResult r = Run();
            platform::SetFileFaultPlan({});
            ExpectOnlyEarlierOrWhole(what);
            keptEarlier += r.dest == old_ ? 1 : 0;
            failed += r.outcome.status == RunStatus::WriteFailed ? 1 : 0;
            if (r.outcome.status == RunStatus::WriteFailed) {
                // First the reason of the write that failed; a failed removal may follow it.
                EXPECT_EQ(r.outcome.systemError.rfind(kind.reason, 0), 0u) << r.outcome.systemError;
            }
            if (r.outcome.status == RunStatus::Complete) {
                EXPECT_EQ(r.dest, whole_);
            }
            if (r.outcome.writtenComplete) {
                EXPECT_EQ(ReadBytes(r.outcome.writtenPath), whole_);
            }
            if (r.outcome.status != RunStatus::Complete && !r.outcome.writtenPath.empty() &&
                r.outcome.writtenPath != Dest()) {
                // What was written and kept beside is a beginning of the join.
                const Bytes kept = ReadBytes(r.outcome.writtenPath);
                EXPECT_EQ(kept, Slice(whole_, 0, kept.size()));
            }
        }
        // The walk met the run on both sides of its rename.
        EXPECT_GT(keptEarlier, 0) << kind.what;
        EXPECT_LT(keptEarlier, static_cast<int>(calls)) << kind.what;
        EXPECT_GT(failed, 0) << kind.what;
    }

#if !defined(_WIN32)
    // The process ends at call n: a child process runs the join and is cut off there.
    for (std::uint64_t n = 1; n <= calls; ++n) {
        const std::string what = "end of the process at call " + std::to_string(n);
        SCOPED_TRACE(what);
        Reset();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            platform::SetFileFaultPlan({platform::FileFault::EndProcess, n, false});
            const RunResult r = Run();
            std::_Exit(r.outcome.status == RunStatus::Complete ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), platform::kFileFaultExitStatus) << "cut off at call n";
        ExpectOnlyEarlierOrWhole(what);
    }
#endif
}

// Reads fail too: the Nth read of a source (the copy's, the library's replay) or of the
// read-back after a frame pass meets an I/O error. No run says complete of less than the whole
// join, the earlier file survives every one, and each failure is named: the recording cut
// short (with the system's words when the program's own read met it), or the joined file that
// could not be read back.
TEST_F(CrashPointTest, EveryFailedReadIsNamedAndLeavesTheEarlierFileOrTheWholeJoin) {
    Reset();
    platform::SetFileFaultPlan(
        {platform::FileFault::None, UINT64_MAX, false, platform::FileCall::Read});
    ASSERT_EQ(Run().outcome.status, RunStatus::Complete);
    const std::uint64_t reads = platform::FileFaultCalls();
    platform::SetFileFaultPlan({});
    ASSERT_GE(reads, 5u) << "the copy's reads, every frame's, and two read-backs";

    int named = 0;
    for (std::uint64_t n = 1; n <= reads; ++n) {
        const std::string what = "a failed read at read " + std::to_string(n);
        SCOPED_TRACE(what);
        Reset();
        platform::SetFileFaultPlan(
            {platform::FileFault::IoError, n, false, platform::FileCall::Read});
        const RunResult r = Run();
        platform::SetFileFaultPlan({});
        ExpectOnlyEarlierOrWhole(what);
        if (r.outcome.status == RunStatus::Complete) {
            // A failed kernel copy is read again through the buffer: nothing was lost.
            EXPECT_EQ(r.dest, whole_);
            continue;
        }
        ++named;
        const auto shortRead = std::find_if(
            r.outcome.issues.begin(), r.outcome.issues.end(),
            [](const RecordingIssue& i) { return i.problem == RecordingProblem::ShortRead; });
        if (r.outcome.status == RunStatus::DestinationLost) {
            EXPECT_EQ(r.outcome.systemError, "what was written could not be read back");
        } else {
            ASSERT_NE(shortRead, r.outcome.issues.end()) << static_cast<int>(r.outcome.status);
            // The program's own reads carry the system's words.
            if (shortRead->path == dir.File("a.mp4")) {
                EXPECT_EQ(shortRead->detail, FaultText(platform::FileFault::IoError, true));
            }
        }
    }
    EXPECT_GT(named, 0);
}

// The first recording's header cannot be read: the recording is left out, named with the
// reason, and the next one supplies the header; the run is not complete.
TEST_F(WorkerTest, AHeaderThatCannotBeReadLeavesTheFirstRecordingOutWithItsReason) {
    const Bytes a = Pattern(1000, 1), b = Pattern(800, 2), g = Pattern(300, 3);
    const std::string pa = Source("a.mp4", a, Header(40, {11, 22, 33}));
    Source("b.mp4", b, Header(40, {1, 2, 3}));
    Source("c.mp4", Pattern(500, 4), Frames({g}));
    // The first read of the run is a's header.
    platform::SetFileFaultPlan({platform::FileFault::IoError, 1, false, platform::FileCall::Read});
    const RunResult r = Run();
    platform::SetFileFaultPlan({});

    EXPECT_EQ(r.dest, Concat({b, g}));
    EXPECT_EQ(r.outcome.status, RunStatus::Incomplete);
    ASSERT_EQ(r.outcome.issues.size(), 1u);
    EXPECT_EQ(r.outcome.issues[0], (RecordingIssue{pa, RecordingProblem::ShortRead,
                                                   FaultText(platform::FileFault::IoError, true)}));
}

// Sizes at every recording's end and once more before the run reports.
TEST_F(WorkerTest, SizesAreCheckedAtEveryRecordingsEndAndAfterASettle) {
    const Bytes a = Pattern(150000, 1), f = Pattern(400, 3), g = Pattern(300, 4);
    const auto append = [](const std::string& path, std::size_t bytes) {
        std::ofstream(PathFromUtf8(path), std::ios::binary | std::ios::app)
            << std::string(bytes, 'x');
    };
    const auto makeOld = [](const std::string& path) {
        std::filesystem::last_write_time(
            PathFromUtf8(path),
            std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    };
    struct Case {
        const char* what;
        int settleMs;
        bool old;  // every recording last modified an hour ago
        std::function<void()> arrange;
        int settles;
        RunStatus status;
        std::vector<std::pair<int, RecordingProblem>> issues;  // recording index, problem
        std::string detail;                                    // of the first issue
    };
    std::vector<std::string> p;
    const Case cases[] = {
        {"recent and still: one settle, complete",
         1000,
         false,
         [] {},
         1,
         RunStatus::Complete,
         {},
         ""},
        {"written in bursts: grows only after its turn, caught by the settle",
         1000,
         false,
         [&] { onSettle = [&] { append(p[2], 2000); }; },
         1,
         RunStatus::Incomplete,
         {{2, RecordingProblem::StillGrowing}},
         "it was still being written; joined up to 500 bytes"},
        {"old recordings: no settle", 1000, true, [] {}, 0, RunStatus::Complete, {}, ""},
        {"the first, copied recording grows during its copy",
         0,
         false,
         [&] {
             onPause = [&](int n) {
                 if (n == 1) append(p[0], 1000);
             };
         },
         0,
         RunStatus::Incomplete,
         {{0, RecordingProblem::StillGrowing}},
         "it was still being written; joined up to 150000 bytes"},
        {"shrank after the run started, before its turn",
         0,
         false,
         [&] {
             onPause = [&](int n) {
                 if (n == 1) std::filesystem::resize_file(PathFromUtf8(p[1]), 300);
             };
         },
         0,
         RunStatus::Incomplete,
         {{1, RecordingProblem::EndedEarly}},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        entries.clear();
        std::filesystem::remove(Dest());
        onPause = nullptr;
        onSettle = nullptr;
        settles = 0;
        p = {Source("a.mp4", a), Source("b.mp4", Pattern(500, 2), Frames({f})),
             Source("c.mp4", Pattern(500, 5), Frames({g}))};
        if (c.old)
            for (const std::string& path : p) makeOld(path);
        settleMs = c.settleMs;
        c.arrange();

        const RunResult r = Run();

        EXPECT_EQ(settles, c.settles);
        EXPECT_EQ(r.outcome.status, c.status);
        ASSERT_EQ(r.outcome.issues.size(), c.issues.size());
        for (std::size_t i = 0; i < c.issues.size(); ++i) {
            EXPECT_EQ(r.outcome.issues[i].path, p[c.issues[i].first]);
            EXPECT_EQ(r.outcome.issues[i].problem, c.issues[i].second);
        }
        if (!c.detail.empty()) {
            EXPECT_EQ(r.outcome.issues[0].detail.rfind(c.detail, 0), 0u)
                << r.outcome.issues[0].detail;
        }
    }
    settleMs = 0;
    onPause = nullptr;
    onSettle = nullptr;
}

// A part an earlier run left under the partial name (cut off by a crash or a kill) is never
// emptied by the next run into the same name: it is kept under the "(incomplete)" rule first.
TEST_F(WorkerTest, AnEarlierRunsPartialFileIsKeptNotEmptied) {
    const Bytes a = Pattern(300, 1), f = Pattern(40, 2), stale = Pattern(900, 8);
    const std::string partial = engine::PartialPathFor(Dest());
    struct Case {
        const char* what;
        Bytes stale;
        bool incompleteTaken;  // "joined (incomplete).mp4" exists already
        std::string keptAs;    // empty: nothing kept
    };
    const Case cases[] = {
        {"a part with bytes", stale, false, dir.File("joined (incomplete).mp4")},
        {"a part with bytes, the first name taken", stale, true,
         dir.File("joined (incomplete 2).mp4")},
        {"an empty part is simply taken", {}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        entries.clear();
        for (const auto& entry : std::filesystem::directory_iterator(PathFromUtf8(dir.Path())))
            std::filesystem::remove(entry.path());
        WriteBytes(partial, c.stale);
        if (c.incompleteTaken) WriteBytes(dir.File("joined (incomplete).mp4"), {7});
        Source("a.mp4", a);
        Source("b.mp4", Pattern(500, 4), Frames({f}));

        const RunResult r = Run();

        EXPECT_EQ(r.outcome.status, RunStatus::Complete);
        EXPECT_EQ(r.dest, Concat({a, f}));
        EXPECT_EQ(r.outcome.staleKept, c.keptAs);
        if (!c.keptAs.empty()) {
            EXPECT_EQ(ReadBytes(c.keptAs), c.stale);
            EXPECT_NE(common::CliOutcomeText(r.outcome).find("was kept as " + c.keptAs),
                      std::string::npos);
        }
        EXPECT_FALSE(std::filesystem::exists(PathFromUtf8(partial)));
    }
}

#if !defined(_WIN32)
// A program that renames files in the folder takes the partial name from the run: it slips
// another file under it, renames the run's file away, or removes it. The run never puts what
// the name holds in place, the earlier file stays, and the outcome says what happened and
// where the run's file now is.
TEST_F(WorkerTest, APartialNameThatNoLongerHoldsTheRunsFileIsNeverPutInPlace) {
    const Bytes old = Pattern(700, 9), a = Pattern(300, 1), f = Pattern(40, 2),
                other = Pattern(55, 6);
    const std::string partial = engine::PartialPathFor(Dest());
    const std::string moved = dir.File("moved");
    const struct {
        const char* what;
        bool rename;      // else removed
        bool otherAfter;  // another file put under the name
        std::string said;
    } cases[] = {
        {"another file under the name", true, true, "another file took the name " + partial},
        {"renamed away", true, false, partial + " was renamed"},
        {"removed", false, false, partial + " was removed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        entries.clear();
        std::filesystem::remove(PathFromUtf8(partial));
        std::filesystem::remove(PathFromUtf8(moved));
        WriteBytes(Dest(), old);
        Source("a.mp4", a);
        const std::string pb = Source("b.mp4", Pattern(500, 4), Frames({f}));
        fake.beforeFrame = [&](const std::string& path, std::size_t) {
            if (path != pb) return;
            if (c.rename) {
                std::filesystem::rename(PathFromUtf8(partial), PathFromUtf8(moved));
            } else {
                std::filesystem::remove(PathFromUtf8(partial));
            }
            if (c.otherAfter) WriteBytes(partial, other);
        };

        const RunResult r = Run();
        fake.beforeFrame = nullptr;

        EXPECT_EQ(r.outcome.status, RunStatus::DestinationLost);
        EXPECT_EQ(r.dest, old);
        EXPECT_EQ(r.outcome.systemError, c.said + " during the run, so nothing was put in place");
        if (c.otherAfter) {
            EXPECT_EQ(ReadBytes(partial), other);
        }
        // The run's file went on by its handle to the whole join, under the name it was given.
        EXPECT_EQ(r.outcome.writtenPath, c.rename ? moved : std::string());
        if (c.rename) {
            EXPECT_EQ(ReadBytes(moved), Concat({a, f}));
        }
    }
}
#endif

}  // namespace
}  // namespace corvane::enginetest
