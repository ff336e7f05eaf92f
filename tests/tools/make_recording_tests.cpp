// corvane-make-recording run as a user runs it, on streams that ffmpeg makes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "playback/file_header.h"
#include "tests/support/ffprobe_checks.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using playback::AudioCodec;
using playback::VideoCodec;
using testsupport::RecordingOptions;
using testsupport::RunCommand;

// Binary mode keeps the bytes exact for comparing. A file that cannot be opened gives an empty
// vector, not an error.
std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

testsupport::CommandResult Maker(std::vector<std::string> args) {
    args.insert(args.begin(), testsupport::MakeRecordingTool());
    return RunCommand(args);
}

// Makes three streams once for the whole suite and keeps them in one temporary folder, removed at
// the end. Tests share these streams as input and write their results beside them under other
// names, so a test that changed a stream would spoil those that run after it.
class MakeRecording : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(testsupport::HaveFfmpeg()) << "these tests need ffmpeg and ffprobe";
        // The process id keeps test processes that run at the same time out of each other's
        // folder, which the teardown deletes.
        dir_ = new fs::path(fs::temp_directory_path() /
                            ("corvane-maker-" + std::to_string(::getpid())));
        fs::create_directories(*dir_);
        RecordingOptions mpeg2;
        mpeg2.audio = true;
        mpeg2.seconds = 1;
        // The H.264 and H.265 options below are copied from these, so one second and no header
        // hold for all three streams.
        mpeg2.wrapInHeader = false;
        *mpeg2Stream_ = testsupport::MakeTestRecording(dir_->string(), "mpeg2.mpg", mpeg2);
        // A height that is no multiple of 16 makes the H.264 stream crop its last macroblocks.
        RecordingOptions h264 = mpeg2;
        h264.codec = RecordingOptions::Codec::kH264;
        h264.audio = false;
        h264.width = 352;
        // 200 = 12 * 16 + 8, so 13 rows of macroblocks (208 lines) are coded and 8 lines cropped.
        // The header must still say 200.
        h264.height = 200;
        h264.fps = 30;
        *h264Stream_ = testsupport::MakeTestRecording(dir_->string(), "h264.mpg", h264);
        // H.265 codes 8x8 blocks at least: 186 lines need a conformance window too.
        RecordingOptions h265 = h264;
        h265.codec = RecordingOptions::Codec::kH265;
        // Neither side is a multiple of 8: 330 = 41 * 8 + 2 and 186 = 23 * 8 + 2, so width and
        // height are both cropped.
        h265.width = 330;
        h265.height = 186;
        h265.fps = 50;
        *h265Stream_ = testsupport::MakeTestRecording(dir_->string(), "h265.mpg", h265);
    }
    static void TearDownTestSuite() {
        fs::remove_all(*dir_);
        delete dir_;
    }
    static std::string Path(const std::string& name) { return (*dir_ / name).string(); }

    // Static, because GoogleTest builds a new fixture object for each test.
    static fs::path* dir_;
    static std::string* mpeg2Stream_;
    static std::string* h264Stream_;
    static std::string* h265Stream_;
};
fs::path* MakeRecording::dir_ = nullptr;
// The strings exist, empty, before the setup, which assigns through these pointers; dir_ is
// allocated only there.
std::string* MakeRecording::mpeg2Stream_ = new std::string;
std::string* MakeRecording::h264Stream_ = new std::string;
std::string* MakeRecording::h265Stream_ = new std::string;

// An option beats what the stream or the output's name says, and what no option gives is taken
// from those two. In the CAM02 case the name says 12:00:00 and --start-time 12:00:05, and the
// header must hold the second.
TEST_F(MakeRecording, WritesTheHeaderFromTheStreamOrTheOptions) {
    constexpr std::int64_t k20240315_120000 = 1710504000;  // seconds since 1970, UTC
    // A rate given as a fraction is not reduced: "50/2" stays 50 over 2, while 29.97 becomes 30000
    // over 1001. A name without a time gives start 0. "@1000" counts seconds since 1970, so the
    // header holds 1000 * 1000000 microseconds.
    const struct {
        const char* name;
        std::string* stream;
        std::vector<std::string> options;
        playback::FileHeader expected;
    } cases[] = {
        {"CAM01_20240315_120000.mp4",
         mpeg2Stream_,
         {},
         {1, VideoCodec::kMpeg2, AudioCodec::kMpegAudio, 320, 240, 25, 1,
          k20240315_120000 * 1000000}},
        {"h264.mp4",
         h264Stream_,
         {},
         {1, VideoCodec::kH264, AudioCodec::kNone, 352, 200, 30, 1, 0}},
        {"h265.mp4",
         h265Stream_,
         {},
         {1, VideoCodec::kH265, AudioCodec::kNone, 330, 186, 50, 1, 0}},
        {"h265-options.mp4",
         h265Stream_,
         {"--codec", "h265", "--fps", "25"},
         {1, VideoCodec::kH265, AudioCodec::kNone, 330, 186, 25, 1, 0}},
        {"CAM02_20240315_120000.mp4",
         h264Stream_,
         {"--codec", "mpeg1", "--fps", "29.97", "--width", "720", "--height", "576", "--start-time",
          "2024-03-15T12:00:05"},
         {1, VideoCodec::kMpeg1, AudioCodec::kNone, 720, 576, 30000, 1001,
          (k20240315_120000 + 5) * 1000000}},
        {"CAM03.mp4",
         mpeg2Stream_,
         {"--fps", "50/2", "--start-time", "@1000"},
         {1, VideoCodec::kMpeg2, AudioCodec::kMpegAudio, 320, 240, 50, 2, 1000000000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {*c.stream, Path(c.name)});
        const testsupport::CommandResult run = Maker(args);
        // ASSERT leaves the whole test, so the cases after a failing one do not run.
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::vector<std::uint8_t> made = ReadFile(Path(c.name));
        const auto header = playback::DecodeFileHeader(made.data(), made.size());
        ASSERT_TRUE(header.has_value());
        EXPECT_EQ(header->video, c.expected.video);
        EXPECT_EQ(header->audio, c.expected.audio);
        EXPECT_EQ(header->width, c.expected.width);
        EXPECT_EQ(header->height, c.expected.height);
        EXPECT_EQ(header->frameRateNum, c.expected.frameRateNum);
        EXPECT_EQ(header->frameRateDen, c.expected.frameRateDen);
        EXPECT_EQ(header->startTimeUs, c.expected.startTimeUs);
        // Behind the header, the stream itself, unchanged.
        const std::vector<std::uint8_t> stream = ReadFile(*c.stream);
        // The sizes go first: std::equal reads as many bytes from made as stream has, and would
        // run past the end of a shorter file.
        EXPECT_TRUE(
            made.size() == stream.size() + playback::kFileHeaderLength &&
            std::equal(stream.begin(), stream.end(), made.begin() + playback::kFileHeaderLength));
    }
}

TEST_F(MakeRecording, BareCopyIsTheStreamItself) {
    const std::string recording = Path("CAM01_20240315_120010.mp4");
    ASSERT_EQ(Maker({*h264Stream_, recording}).exitCode, 0);
    // From a recording and from a bare stream alike.
    for (const std::string& input : {recording, *h264Stream_}) {
        const std::string bare = Path("bare.mpg");
        // The recording loses its header and the bare stream has none to lose, so both inputs must
        // give the same bytes.
        const testsupport::CommandResult run = Maker({"--bare", input, bare});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(ReadFile(bare), ReadFile(*h264Stream_)) << input;
    }
    // A recording given as input is wrapped again with one header, not two.
    const std::string rewrapped = Path("rewrapped.mp4");
    // The new name holds no time, so --start-time repeats the one in the recording's name,
    // 12:00:10. Without it the headers would differ and the files could not be equal.
    ASSERT_EQ(Maker({"--start-time", "20240315_120010", recording, rewrapped}).exitCode, 0);
    EXPECT_EQ(ReadFile(rewrapped), ReadFile(recording));
}

TEST_F(MakeRecording, RefusesBadInputAndBadUsage) {
    const std::string text = Path("notes.txt");
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the maker runs.
    std::ofstream(text) << "not a program stream\n";
    const std::string audioOnly = Path("audio.mpg");
    // A program stream with sound but no video: there is no picture to take the codec, rate or
    // size from, so the maker has to ask for all four options.
    ASSERT_EQ(RunCommand({"ffmpeg", "-nostdin", "-y", "-v", "error", "-f", "lavfi", "-i",
                          "sine=frequency=1000:sample_rate=48000", "-t", "1", "-c:a", "mp2", "-f",
                          "vob", audioOnly})
                  .exitCode,
              0);
    const std::string out = Path("refused.mp4");
    // Exit code 2 goes with a command line that is wrong in itself, 1 with trouble over the files
    // it names.
    const struct {
        std::vector<std::string> args;
        int exitCode;
        const char* message;  // part of what the maker prints
    } cases[] = {
        {{text, out}, 1, "not an MPEG program stream"},
        {{Path("missing.mpg"), out}, 1, "cannot open"},
        {{audioOnly, out}, 1, "--codec --fps --width --height"},
        {{*mpeg2Stream_, *mpeg2Stream_}, 1, "must not be INPUT"},
        {{*mpeg2Stream_, Path("no/such/folder/x.mp4")}, 1, "cannot create"},
        {{*mpeg2Stream_}, 2, "usage:"},
        {{"--frobnicate", *mpeg2Stream_, out}, 2, "unknown option --frobnicate"},
        {{"--fps", "fast", *mpeg2Stream_, out}, 2, "--fps wants"},
        {{"--width", "0", *mpeg2Stream_, out}, 2, "--width wants"},
        {{"--codec", "vp9", *mpeg2Stream_, out}, 2, "--codec wants"},
        {{"--start-time", "yesterday", *mpeg2Stream_, out}, 2, "--start-time wants"},
        {{*mpeg2Stream_, out, "--start-time"}, 2, "needs a value"},
    };
    // One case gives the input as the output too. This copy, taken before the runs, shows whether
    // the refusal left the stream whole.
    const std::vector<std::uint8_t> stream = ReadFile(*mpeg2Stream_);
    for (const auto& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        const testsupport::CommandResult run = Maker(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // No case may leave a file behind, neither the output nor its ".part", which is why all of
        // them can share one output path.
        EXPECT_FALSE(fs::exists(out));
        EXPECT_FALSE(fs::exists(out + ".part"));
    }
    EXPECT_EQ(ReadFile(*mpeg2Stream_), stream) << "the input was changed";
}

// The sample script makes a set of one camera whose name order is time order.
TEST_F(MakeRecording, SampleScriptMakesPlayableRecordingsInTimeOrder) {
    const struct {
        std::vector<std::string> flags;
        VideoCodec video;
        AudioCodec audio;
    } cases[] = {
        {{}, VideoCodec::kMpeg2, AudioCodec::kMpegAudio},
        {{"--h264", "--no-audio"}, VideoCodec::kH264, AudioCodec::kNone},
        {{"--h265"}, VideoCodec::kH265, AudioCodec::kMpegAudio},
    };
    for (const auto& c : cases) {
        // The codecs of the cases differ, so the number in the name gives each case its own
        // folder.
        const fs::path out = *dir_ / ("samples" + std::to_string(static_cast<int>(c.video)));
        std::vector<std::string> args = {"bash",
                                         CORVANE_SOURCE_DIR "/tools/make_samples.sh",
                                         out.string(),
                                         "--count",
                                         "3",
                                         "--seconds",
                                         "2",
                                         "--start",
                                         "20240315_235958",
                                         "--maker",
                                         testsupport::MakeRecordingTool()};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        // Names the case by its last flag, or by the maker's path when it has no flags.
        SCOPED_TRACE(args.back());
        const testsupport::CommandResult run = RunCommand(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // Across midnight, so that the date in the name changes too.
        const char* names[] = {"CAM01_20240315_235958.mp4", "CAM01_20240316_000000.mp4",
                               "CAM01_20240316_000002.mp4"};
        constexpr std::int64_t kFirst = 1710547198;  // 2024-03-15 23:59:58 UTC
        for (int i = 0; i < 3; ++i) {
            const std::string path = (out / names[i]).string();
            const std::vector<std::uint8_t> bytes = ReadFile(path);
            const auto header = playback::DecodeFileHeader(bytes.data(), bytes.size());
            ASSERT_TRUE(header.has_value()) << path;
            EXPECT_EQ(header->video, c.video);
            EXPECT_EQ(header->audio, c.audio);
            // Each recording lasts 2 seconds and the next starts where it ends: for i = 1,
            // 1710547198 + 2 = 1710547200, which is midnight.
            EXPECT_EQ(header->startTimeUs, (kFirst + 2 * i) * 1000000);
            EXPECT_EQ(testsupport::DecodeWarnings(path), "") << path;
            // 2 seconds at 25 pictures a second; a picture lost at either end would show here.
            EXPECT_EQ(testsupport::CountFramesByType(path)["video"], 50) << path;
        }
    }
}

}  // namespace
}  // namespace corvane
