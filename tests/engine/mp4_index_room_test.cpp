// The MP4's index at the front without a second pass over the file: room for it is kept as the
// file is written, sized from the join's first second and its expected size; a join that turns
// out to need more than that still gets its index in front, moved there by rewriting the file.
#include "engine/mp4_index_room.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/mp4_export.h"
#include "platform/file_faults.h"
#include "platform/file_io.h"
#include "tests/platform/temp_dir.h"
#include "tests/support/ffprobe_checks.h"
#include "tests/support/mp4_checks.h"

namespace corvane {
namespace {

namespace ts = corvane::testsupport;

TEST(Mp4IndexRoom, IsTheBoundForHalfAsManySamplesAgainOrNoneWhenItCannotBeTold) {
    // 100 samples in the first 1 MB of a 10 MB join: 1000 expected, room for 1500.
    EXPECT_EQ(engine::Mp4IndexRoom(100, 1'000'000, 10'000'000, 2, 0),
              engine::Mp4IndexBound(1501, 2, 0));
    // A join smaller than what was already fed: the fed bytes count.
    EXPECT_EQ(engine::Mp4IndexRoom(100, 1'000'000, 10, 1, 0), engine::Mp4IndexBound(151, 1, 0));
    EXPECT_GT(engine::Mp4IndexBound(10, 1, 0), engine::Mp4IndexBound(9, 1, 0));
    EXPECT_GT(engine::Mp4IndexBound(10, 2, 0), engine::Mp4IndexBound(10, 1, 0));
    EXPECT_EQ(engine::Mp4IndexBound(10, 1, 500), engine::Mp4IndexBound(10, 1, 0) + 500);
    // Nothing known, or a room too large to keep: the index is moved at the end.
    EXPECT_EQ(engine::Mp4IndexRoom(0, 1'000'000, 10'000'000, 1, 0), 0);
    EXPECT_EQ(engine::Mp4IndexRoom(100, 0, 10'000'000, 1, 0), 0);
    EXPECT_EQ(engine::Mp4IndexRoom(100, 1'000'000, 0, 1, 0), 0);
    EXPECT_EQ(engine::Mp4IndexRoom(100, 1'000'000, 10'000'000, 0, 0), 0);
    EXPECT_EQ(engine::Mp4IndexRoom(1'000'000, 1'000'000, 1'000'000'000'000, 1, 0), 0);
}

class Mp4IndexFirst : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!ts::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
        // Long enough (with its audio frames) that an index sized from a tiny expectation
        // cannot hold it.
        ts::RecordingOptions options;
        options.codec = ts::RecordingOptions::Codec::kH264;
        options.audio = true;
        options.seconds = 12;
        recording_ = ts::MakeTestRecording(dir_.Path(), "CAM01_20240315_120000.mp4", options);
        std::ifstream in(recording_, std::ios::binary);
        bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Exports the recording's bytes, expecting `expected` bytes (0: no expectation); the reads
    // the ending made of the file come back in `readsAtEnd`.
    std::string Export(const std::string& name, std::int64_t expected, std::uint64_t& readsAtEnd) {
        const std::string path = dir_ / name;
        const platform::FileHandle file = platform::FileCreate(path).value;
        EXPECT_TRUE(platform::IsValid(file));
        engine::Mp4Writer writer(file, path);
        if (expected > 0) writer.ExpectSize(expected, 1);
        for (std::size_t at = 0; at < bytes_.size(); at += 100 * 1024)
            writer.Feed(bytes_.data() + at, std::min<std::size_t>(100 * 1024, bytes_.size() - at));
        platform::SetFileFaultPlan(
            {platform::FileFault::None, UINT64_MAX, false, platform::FileCall::Read});
        const engine::Mp4Result result = writer.Finish();
        readsAtEnd = platform::FileFaultCalls();
        platform::SetFileFaultPlan({});
        EXPECT_TRUE(result.ok) << result.reason;
        EXPECT_TRUE(platform::FileClose(file).value);
        return path;
    }

    platform::testing::TempDir dir_;
    std::string recording_;
    std::string bytes_;
};

TEST_F(Mp4IndexFirst, FitsItsRoomOrIsMovedThereAndEitherWayThePicturesAreTheRecordings) {
    const std::vector<std::string> pictures = ts::PictureHashes(recording_);
    ASSERT_FALSE(pictures.empty());
    const struct {
        const char* name;
        std::int64_t expected;
        bool readBack;  // the index did not fit (or had no room): the file was rewritten
    } cases[] = {
        {"room.mp4", static_cast<std::int64_t>(bytes_.size()), false},
        {"too-small.mp4", 1, true},
        {"unknown.mp4", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint64_t reads = 0;
        const std::string mp4 = Export(c.name, c.expected, reads);
        EXPECT_EQ(reads > 0, c.readBack) << reads << " reads at the end";
        const std::vector<std::string> boxes = ts::TopBoxes(mp4);
        ASSERT_GE(boxes.size(), 3u);
        EXPECT_EQ(boxes[0], "ftyp");
        EXPECT_EQ(boxes[1], "moov");
        EXPECT_EQ(boxes.back(), "mdat");
        EXPECT_EQ(ts::PictureHashes(mp4), pictures);
        EXPECT_EQ(ts::DecodeWarnings(mp4), "");
    }
}

}  // namespace
}  // namespace corvane
