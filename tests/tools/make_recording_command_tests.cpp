// corvane-make-recording run as a child process on a stream built byte by byte, so it needs no
// ffmpeg and runs on every OS: names in any script, the start time taken from the name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/utf8_path.h"
#include "playback/file_header.h"
#include "tests/platform/temp_dir.h"
#include "tests/playback/stream_builder.h"
#include "tests/support/run_command.h"
#include "tests/tools/built_program.h"

namespace corvane::toolstest {
namespace {

namespace ts = corvane::testsupport;
using platform::PathFromUtf8;
using platform::testing::TempDir;

const std::string kMaker = BuiltProgram(CORVANE_MAKE_RECORDING_PATH, "corvane-make-recording.exe");

std::string ReadAll(const std::string& path) {
    std::ifstream in(PathFromUtf8(path), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(MakeRecordingCommand, WrapsAStreamNamedInAnyScriptWithTheTimeInItsName) {
    TempDir dir;
    const auto stream = playback::testing::SimpleRecording(20, 45000, false);
    const std::string body(stream.bytes.begin(), stream.bytes.end());
    const std::string in = dir / "K\xC3\xA4mera.mpg";  // Kämera
    std::ofstream(PathFromUtf8(in), std::ios::binary) << body;
    // Запись_20240316_010203.mp4
    const std::string out =
        dir / "\xD0\x97\xD0\xB0\xD0\xBF\xD0\xB8\xD1\x81\xD1\x8C_20240316_010203.mp4";

    const ts::CommandResult r = ts::RunCommand(
        {kMaker, "--codec", "mpeg2", "--fps", "25", "--width", "320", "--height", "240", in, out});

    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string made = ReadAll(out);
    ASSERT_GE(made.size(), playback::kFileHeaderLength);
    const auto header =
        playback::DecodeFileHeader(reinterpret_cast<const std::uint8_t*>(made.data()), made.size());
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->startTimeUs, 1710550923LL * 1'000'000);  // 2024-03-16T01:02:03Z
    EXPECT_EQ(header->width, 320);
    EXPECT_EQ(made.substr(playback::kFileHeaderLength), body);
    EXPECT_FALSE(std::filesystem::exists(PathFromUtf8(out + ".part")));

    // The name comes back whole in the refusal.
    const std::string missing = dir / "\xE3\x82\xAB\xE3\x83\xA1\xE3\x83\xA9.mpg";  // カメラ
    const ts::CommandResult refused = ts::RunCommand({kMaker, "--bare", missing, out});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("cannot open " + missing), std::string::npos) << refused.err;
}

}  // namespace
}  // namespace corvane::toolstest
