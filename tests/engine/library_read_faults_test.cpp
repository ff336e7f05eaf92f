// Failed reads with the real playback library: the Nth read of a join (the copy of the first
// recording, the library's open of each recording, each replay, each read-back of the joined
// file) meets an I/O error, for every N in turn. After each, the destination holds the earlier
// file or the whole join, a run says complete only of the whole join, and every failure is
// named with its own reason: the recording that could not be opened or read, with the system's
// words where they are known, or the joined file that could not be read back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/run_texts.h"
#include "engine/headless_host.h"
#include "engine/write_file_thread.h"
#include "platform/file_faults.h"
#include "platform/file_io.h"
#include "platform/sleeper.h"
#include "tests/platform/temp_dir.h"
#include "tests/support/ffprobe_checks.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
namespace ts = corvane::testsupport;
using engine::RecordingProblem;
using engine::RunStatus;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class LibraryReadFaults : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!ts::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
        ts::RecordingOptions options;
        options.audio = true;
        options.seconds = 1;
        for (int i = 0; i < 3; ++i) {
            options.firstFrame = i * 25;
            const std::string name = "CAM01_20240315_12000" + std::to_string(i) + ".mp4";
            const std::string path = ts::MakeTestRecording(src_.Path(), name, options);
            // Recordings of an hour ago: no recorder is writing them, so no settle is waited.
            fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
            in_.push_back({name, path});
        }
    }
    void TearDown() override { platform::SetFileFaultPlan({}); }

    std::string Dest() const { return out_ / "j.mp4"; }
    void Reset() {
        for (const auto& entry : fs::directory_iterator(out_.Path())) fs::remove(entry.path());
        std::ofstream(Dest(), std::ios::binary) << earlier_;
    }
    engine::RunOutcome Run() {
        engine::HeadlessHost host({in_, out_.Path(), "j", 0, nullptr, true});
        auto worker = host.Start(platform::SystemSleeper());
        const auto outcome = host.WaitFinished(std::chrono::seconds(120));
        if (!outcome) worker->RequestStop();
        worker->Join();
        EXPECT_TRUE(outcome) << "the run never ended";
        return outcome.value_or(engine::RunOutcome{});
    }

    platform::testing::TempDir src_, out_;
    std::vector<engine::ListEntry> in_;
    const std::string earlier_ = "an earlier join";
};

TEST_F(LibraryReadFaults, EveryFailedReadIsNamedAndLeavesTheEarlierFileOrTheWholeJoin) {
    Reset();
    platform::SetFileFaultPlan(
        {platform::FileFault::None, UINT64_MAX, false, platform::FileCall::Read});
    const engine::RunOutcome clean = Run();
    const std::uint64_t reads = platform::FileFaultCalls();
    platform::SetFileFaultPlan({});
    ASSERT_EQ(clean.status, RunStatus::Complete);
    const std::string whole = ReadAll(Dest());
    ASSERT_GT(whole.size(), fs::file_size(in_[0].path));
    ASSERT_GE(reads, 8u) << "three opens, two replays, two read-backs and the copy";

    const std::string eio = platform::SystemErrorText(EIO);
    const std::string notOpened = common::CannotOpenDetail(eio);
    const std::string notReadBack = "what was written could not be read back (" + eio + ")";
    int opens = 0, replays = 0, readBacks = 0, copies = 0;
    for (std::uint64_t n = 1; n <= reads; ++n) {
        SCOPED_TRACE("a failed read at read " + std::to_string(n));
        Reset();
        platform::SetFileFaultPlan(
            {platform::FileFault::IoError, n, false, platform::FileCall::Read});
        const engine::RunOutcome r = Run();
        platform::SetFileFaultPlan({});
        const std::string now = ReadAll(Dest());
        EXPECT_TRUE(now == earlier_ || now == whole) << now.size() << " bytes of something else";
        if (r.status == RunStatus::Complete) {
            // A failed kernel copy is read again through the buffer: nothing was lost.
            EXPECT_TRUE(now == whole) << now.size() << " bytes, not the whole join";
            continue;
        }
        EXPECT_TRUE(now == earlier_) << "only a whole join replaces the earlier file";
        if (r.status == RunStatus::DestinationLost) {
            EXPECT_EQ(r.systemError, notReadBack);
            ++readBacks;
            continue;
        }
        ASSERT_EQ(r.status, RunStatus::Incomplete) << r.systemError;
        ASSERT_EQ(r.issues.size(), 1u);
        const engine::RecordingIssue& issue = r.issues[0];
        if (issue.problem == RecordingProblem::CannotOpen) {
            EXPECT_EQ(issue.detail, notOpened);
            ++opens;
        } else {
            ASSERT_EQ(issue.problem, RecordingProblem::ShortRead);
            // The program's own reads (the first recording's copy) carry the system's words.
            if (issue.path == in_[0].path) {
                EXPECT_EQ(issue.detail, eio);
                ++copies;
            } else {
                ++replays;
            }
        }
    }
    EXPECT_GT(opens, 0) << "a recording the library could not read as it opened it";
    EXPECT_GT(replays, 0) << "a replay cut short";
    EXPECT_GT(readBacks, 0) << "the joined file not read back";
    EXPECT_GE(opens + replays + readBacks + copies, 3);
}

}  // namespace
}  // namespace corvane
