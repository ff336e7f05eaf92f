// Crash points of the standard MP4: a join with --mp4's export over an earlier MP4, cut off at
// every write, flush, close, rename and delete of the run in turn (an I/O error, a disk that
// stays full). After each, the MP4's name holds the earlier file or the whole export, and
// whatever MP4 the run says it kept is a finished one (its index written); the joined file's
// promises hold as before.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/headless_host.h"
#include "engine/write_file_thread.h"
#include "platform/file_faults.h"
#include "platform/sleeper.h"
#include "tests/platform/temp_dir.h"
#include "tests/support/ffprobe_checks.h"
#include "tests/support/mp4_checks.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
namespace ts = corvane::testsupport;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Mp4CrashPoints : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!ts::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
        ts::RecordingOptions options;
        options.codec = ts::RecordingOptions::Codec::kH264;
        options.audio = true;
        options.seconds = 1;
        in_.emplace_back("CAM01_20240315_120000.mp4",
                         ts::MakeTestRecording(src_.Path(), "CAM01_20240315_120000.mp4", options));
        options.firstFrame = 25;
        in_.emplace_back("CAM01_20240315_120001.mp4",
                         ts::MakeTestRecording(src_.Path(), "CAM01_20240315_120001.mp4", options));
    }
    void TearDown() override { platform::SetFileFaultPlan({}); }

    std::string Mp4() const { return out_ / "j (MP4).mp4"; }
    void Reset() {
        for (const auto& entry : fs::directory_iterator(out_.Path())) fs::remove(entry.path());
        std::ofstream(Mp4(), std::ios::binary) << earlier_;
    }
    engine::RunOutcome Run() {
        engine::HeadlessHost host(
            {in_, out_.Path(), "j", 0, nullptr, true, engine::Mp4Choice::kBeside});
        auto worker = host.Start(platform::SystemSleeper());
        const auto outcome = host.WaitFinished(std::chrono::seconds(120));
        if (!outcome) worker->RequestStop();
        worker->Join();
        EXPECT_TRUE(outcome) << "the run never ended";
        return outcome.value_or(engine::RunOutcome{});
    }

    platform::testing::TempDir src_, out_;
    std::vector<engine::ListEntry> in_;
    const std::string earlier_ = "an earlier MP4";
};

TEST_F(Mp4CrashPoints, EveryCutLeavesTheEarlierMp4OrTheWholeExportAndKeepsOnlyFinishedOnes) {
    Reset();
    platform::SetFileFaultPlan({platform::FileFault::None, UINT64_MAX, false});
    const engine::RunOutcome clean = Run();
    const std::uint64_t calls = platform::FileFaultCalls();
    platform::SetFileFaultPlan({});
    ASSERT_EQ(clean.status, engine::RunStatus::Complete);
    ASSERT_EQ(clean.mp4WrittenPath, Mp4());
    ASSERT_TRUE(clean.mp4Complete);
    const std::string whole = ReadAll(Mp4());
    ASSERT_EQ(ts::TopBoxes(Mp4()).at(1), "moov");

    for (const bool sticky : {false, true}) {
        const platform::FileFault fault =
            sticky ? platform::FileFault::NoSpace : platform::FileFault::IoError;
        int keptEarlier = 0;
        for (std::uint64_t n = 1; n <= calls; ++n) {
            SCOPED_TRACE((sticky ? "full disk at call " : "I/O error at call ") +
                         std::to_string(n));
            Reset();
            platform::SetFileFaultPlan({fault, n, sticky});
            const engine::RunOutcome r = Run();
            platform::SetFileFaultPlan({});
            const std::string now = ReadAll(Mp4());
            EXPECT_TRUE(now == earlier_ || now == whole)
                << now.size() << " bytes of something else";
            keptEarlier += now == earlier_ ? 1 : 0;
            if (r.mp4Complete) {
                EXPECT_EQ(ReadAll(r.mp4WrittenPath), whole);
            }
            if (!r.mp4WrittenPath.empty()) {
                const std::vector<std::string> boxes = ts::TopBoxes(r.mp4WrittenPath);
                ASSERT_GE(boxes.size(), 2u);
                EXPECT_EQ(boxes[0], "ftyp");
                EXPECT_EQ(boxes[1], "moov") << "a kept MP4 has its index, first";
            } else if (!r.writtenPath.empty()) {
                // Something was joined, yet no MP4 of it kept: the run says why.
                EXPECT_FALSE(r.mp4Problem.empty()) << "an MP4 not kept is told why";
            }
        }
        EXPECT_GT(keptEarlier, 0);
    }
}

}  // namespace
}  // namespace corvane
