// The merge run with the real playback library on real recordings, checked by ffprobe.
#include <gtest/gtest.h>

#include "engine/write_file_thread.h"
#include "platform/sleeper.h"
#include "tests/engine/fake_host.h"
#include "tests/engine/test_files.h"
#include "tests/support/ffprobe_checks.h"

namespace corvane::enginetest {
namespace {

namespace ts = corvane::testsupport;

TEST(MergeRunWithTheLibrary, JoinsThreeRecordingsIntoOneContinuousRecording) {
    if (!ts::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    ScratchDir dir;
    ts::RecordingOptions options;
    options.audio = true;
    options.seconds = 2;
    std::vector<std::string> inputs;
    std::vector<engine::ListEntry> entries;
    for (int i = 0; i < 3; ++i) {
        options.firstFrame = i * 50;
        const std::string name = "rec" + std::to_string(i) + ".mp4";
        inputs.push_back(ts::MakeTestRecording(dir.Path(), name, options));
        entries.push_back({name, inputs.back()});
    }
    engine::CancelRequested.store(false);
    engine::TotalSize = 0;
    for (const std::string& in : inputs) engine::TotalSize += engine::FileSize64(in);

    FakeHost host(dir.Path(), "joined", entries);
    // The library replays on its own threads: the pauses must be real ones.
    auto worker = engine::StartRun(host, platform::SystemSleeper());
    ASSERT_TRUE(host.WaitFinished(std::chrono::seconds(60)));
    worker->Join();
    engine::SetCurrentWorker(nullptr);

    const engine::RunOutcome& outcome = host.Outcome();
    EXPECT_EQ(outcome.status, engine::RunStatus::Complete);
    EXPECT_TRUE(outcome.issues.empty());
    const Bytes joined = ReadBytes(outcome.destPath);
    const Bytes first = ReadBytes(inputs[0]);
    ASSERT_GT(joined.size(), first.size());
    EXPECT_EQ(Slice(joined, 0, first.size()), first) << "the first recording is copied as is";

    const std::vector<std::string> faults = ts::CheckJoined(outcome.destPath, inputs, 1.0 / 25);
    EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
}

}  // namespace
}  // namespace corvane::enginetest
