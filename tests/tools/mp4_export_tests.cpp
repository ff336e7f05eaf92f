// corvane-join --mp4 and --mp4-only on real recordings, judged by independent readers: ffprobe
// (streams, duration, chapters, creation time), ffmpeg (the decoded pictures against the
// recorder join's), GStreamer (plays it to its end) and the file's own boxes (index first).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/platform/temp_dir.h"
#include "tests/support/ffprobe_checks.h"
#include "tests/support/mp4_checks.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
namespace ts = corvane::testsupport;
using platform::testing::TempDir;
using Codec = ts::RecordingOptions::Codec;
using ts::PictureHashes;
using ts::TopBoxes;

const char* const kJoin = CORVANE_JOIN_PATH;
constexpr double kFrameSeconds = 1.0 / 25;

ts::CommandResult Join(std::vector<std::string> args) {
    args.insert(args.begin(), kJoin);
    return ts::RunCommand(args);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// What ffprobe says of a file: its streams' types and codecs, its chapters' titles and start
// times, its duration and creation time.
struct Probe {
    std::vector<std::string> streams;  // "video:h264", "audio:aac", ...
    std::vector<std::string> chapterTitles;
    std::vector<double> chapterStarts;
    double duration = 0;
    double videoDuration = 0;
    std::string creationTime;
};

std::string FieldOf(const std::string& line, const std::string& key) {
    const std::size_t at = line.find(key + "=");
    if (at == std::string::npos) return {};
    const std::size_t from = at + key.size() + 1;
    return line.substr(from, line.find('|', from) - from);
}

Probe ProbeFile(const std::string& path) {
    const ts::CommandResult r =
        ts::RunCommand({"ffprobe", "-v", "error", "-show_entries",
                        "stream=codec_type,codec_name,duration:format=duration:format_tags="
                        "creation_time:chapter=start_time:"
                        "chapter_tags=title",
                        "-of", "compact", path});
    Probe probe;
    for (const std::string& line : Lines(r.out)) {
        if (line.rfind("stream|", 0) == 0) {
            probe.streams.push_back(FieldOf(line, "codec_type") + ":" +
                                    FieldOf(line, "codec_name"));
            if (FieldOf(line, "codec_type") == "video" && probe.videoDuration == 0)
                probe.videoDuration = std::stod(FieldOf(line, "duration"));
        } else if (line.rfind("chapter|", 0) == 0) {
            probe.chapterTitles.push_back(FieldOf(line, "tag:title"));
            probe.chapterStarts.push_back(std::stod(FieldOf(line, "start_time")));
        } else if (line.rfind("format|", 0) == 0) {
            probe.duration = std::stod(FieldOf(line, "duration"));
            probe.creationTime = FieldOf(line, "tag:creation_time");
        }
    }
    return probe;
}

// Every item of `part` is in `whole`, in the same order.
bool InOrderWithin(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
    auto at = whole.begin();
    for (const std::string& item : part) {
        at = std::find(at, whole.end(), item);
        if (at == whole.end()) return false;
        ++at;
    }
    return true;
}

bool HaveGstreamer() {
    return ts::RunCommand({"gst-launch-1.0", "--version"}).exitCode == 0;
}

// GStreamer decodes the file's video to its end: the pictures it presented, or -1 when it
// stopped on an error.
long GstreamerPictures(const std::string& path) {
    const ts::CommandResult r = ts::RunCommand(
        {"gst-launch-1.0", "-v", "filesrc", "location=" + path, "!", "qtdemux", "name=d",
         "d.video_0", "!", "queue", "!", "decodebin", "!", "fakesink", "name=v", "silent=false"});
    if (r.exitCode != 0) return -1;
    long pictures = 0;
    for (const std::string& line : Lines(r.out))
        if (line.find("GstFakeSink:v: last-message = chain") != std::string::npos) ++pictures;
    return pictures;
}

struct Set {
    const char* name;
    Codec codec;
    bool audio;
    const char* audioCodec;
};

class Mp4Export : public ::testing::TestWithParam<Set> {
  protected:
    void SetUp() override {
        if (!ts::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
        ts::RecordingOptions options;
        options.codec = GetParam().codec;
        options.audio = GetParam().audio;
        options.audioCodec = GetParam().audioCodec;
        options.seconds = 2;
        const char* names[] = {"CAM07_20240315_120000.mp4", "CAM07_20240315_120002.mp4",
                               "CAM07_20240315_120004.mp4"};
        for (int i = 0; i < 3; ++i) {
            options.firstFrame = i * 50;
            recordings_.push_back(ts::MakeTestRecording(dir_.Path(), names[i], options));
        }
    }

    TempDir dir_;
    std::vector<std::string> recordings_;
};

TEST_P(Mp4Export, HoldsTheJoinsPicturesWithAacChaptersAndTheIndexFirst) {
    const std::string out = dir_ / "joined.mp4";
    const std::string mp4 = dir_ / "joined (MP4).mp4";
    std::vector<std::string> args = {"--mp4", "-o", out};
    args.insert(args.end(), recordings_.begin(), recordings_.end());
    const ts::CommandResult r = Join(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_TRUE(fs::exists(mp4)) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "joined (MP4).mp4.partial"));
    EXPECT_NE(r.err.find(mp4), std::string::npos) << r.err;

    const Probe probe = ProbeFile(mp4);
    const std::map<Codec, std::string> videoName = {{Codec::kMpeg2, "video:mpeg2video"},
                                                    {Codec::kH264, "video:h264"},
                                                    {Codec::kH265, "video:hevc"}};
    EXPECT_EQ(
        std::count(probe.streams.begin(), probe.streams.end(), videoName.at(GetParam().codec)), 1);
    EXPECT_EQ(std::count(probe.streams.begin(), probe.streams.end(), "audio:aac"),
              GetParam().audio ? 1 : 0);
    EXPECT_EQ(std::count_if(probe.streams.begin(), probe.streams.end(),
                            [](const std::string& s) {
                                return s.rfind("audio:", 0) == 0 || s.rfind("video:", 0) == 0;
                            }),
              GetParam().audio ? 2 : 1);
    // The recorder join's timeline, give or take two frames; its audio may run a little
    // longer than its pictures, no more than a tenth of a second past them here.
    const double joinedVideo = ProbeFile(out).videoDuration;
    EXPECT_NEAR(probe.videoDuration, joinedVideo, 2 * kFrameSeconds);
    EXPECT_NEAR(joinedVideo, 6.0, 0.15);
    EXPECT_LT(probe.duration, probe.videoDuration + 0.2);
    EXPECT_EQ(probe.creationTime.rfind("2024-03-15T12:00:00", 0), 0u) << probe.creationTime;
    ASSERT_EQ(probe.chapterTitles.size(), 3u);
    EXPECT_EQ(probe.chapterTitles[1], "CAM07 2024-03-15 12:00:02 UTC");
    // Each recording's chapter starts where its pictures do in the join.
    EXPECT_EQ(probe.chapterStarts[0], 0.0);
    for (std::size_t i = 1; i < 3; ++i)
        EXPECT_NEAR(probe.chapterStarts[i], joinedVideo * static_cast<double>(i) / 3, 0.25);

    const std::vector<std::string> boxes = TopBoxes(mp4);
    const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
    const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
    ASSERT_NE(moov, boxes.end());
    ASSERT_NE(mdat, boxes.end());
    EXPECT_LT(moov, mdat) << "the index comes first";

    const std::vector<std::string> joined = PictureHashes(out);
    const std::vector<std::string> exported = PictureHashes(mp4);
    ASSERT_GE(joined.size(), 140u);
    if (GetParam().codec == Codec::kH265) {
        // The program-stream reader may decode a few pictures fewer: the MP4's hold them all.
        EXPECT_TRUE(InOrderWithin(joined, exported));
    } else {
        EXPECT_EQ(exported, joined);
    }

    if (HaveGstreamer()) {
        EXPECT_EQ(GstreamerPictures(mp4), static_cast<long>(exported.size()));
    }
    EXPECT_TRUE(ts::DtsMonotonic(mp4));
}

INSTANTIATE_TEST_SUITE_P(Sets, Mp4Export,
                         ::testing::Values(Set{"Mpeg2", Codec::kMpeg2, false, "mp2"},
                                           Set{"Mpeg2Mp2", Codec::kMpeg2, true, "mp2"},
                                           Set{"H264", Codec::kH264, false, "mp2"},
                                           Set{"H264Mp2", Codec::kH264, true, "mp2"},
                                           Set{"H264Mp3", Codec::kH264, true, "mp3"},
                                           Set{"H264Ac3", Codec::kH264, true, "ac3"},
                                           Set{"H264Lpcm", Codec::kH264, true, "pcm_s16be"},
                                           Set{"H265", Codec::kH265, false, "mp2"},
                                           Set{"H265Mp2", Codec::kH265, true, "mp2"}),
                         [](const ::testing::TestParamInfo<Set>& info) {
                             return std::string(info.param.name);
                         });

class Mp4Only : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!ts::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
        ts::RecordingOptions options;
        options.codec = Codec::kH264;
        options.audio = true;
        options.seconds = 2;
        first_ = ts::MakeTestRecording(dir_.Path(), "CAM02_20240315_120000.mp4", options);
        options.firstFrame = 50;
        second_ = ts::MakeTestRecording(dir_.Path(), "CAM02_20240315_120002.mp4", options);
    }
    TempDir dir_;
    std::string first_, second_;
};

// One recording becomes one standard MP4 under OUT, and no recorder file is left.
TEST_F(Mp4Only, ConvertsASingleRecordingIntoOut) {
    const std::string out = dir_ / "one.mp4";
    const ts::CommandResult r = Join({"--mp4-only", "-o", out, first_});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(TopBoxes(out).at(0), "ftyp");
    const Probe probe = ProbeFile(out);
    EXPECT_NEAR(probe.duration, 2.0, 0.15);
    EXPECT_EQ(std::count(probe.streams.begin(), probe.streams.end(), "audio:aac"), 1);
    EXPECT_EQ(PictureHashes(out), PictureHashes(first_));
    for (const auto& entry : fs::directory_iterator(dir_.Path()))
        EXPECT_EQ(entry.path().string().find(".partial"), std::string::npos) << entry.path();
    EXPECT_FALSE(fs::exists(dir_ / "one (MP4).mp4"));
}

// A join that ends incomplete keeps a finished, playable MP4 of what was joined, under the
// incomplete names, and never replaces an earlier MP4.
TEST_F(Mp4Only, AnIncompleteJoinKeepsAPlayableMp4BesideTheEarlierOne) {
    const std::string junk = dir_ / "CAM02_20240315_120001.mp4";
    std::ofstream(junk) << std::string(5000, 'x');
    const std::string out = dir_ / "j.mp4";
    const std::string earlier = dir_ / "j (MP4).mp4";
    std::ofstream(earlier) << "earlier";
    const ts::CommandResult r = Join({"--mp4", "-o", out, first_, junk, second_});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const std::string kept = dir_ / "j (MP4) (incomplete).mp4";
    ASSERT_TRUE(fs::exists(kept)) << r.err;
    EXPECT_NE(r.err.find(kept), std::string::npos) << r.err;
    EXPECT_EQ(fs::file_size(earlier), 7u);
    const Probe probe = ProbeFile(kept);
    EXPECT_NEAR(probe.duration, 4.0, 0.15);
    EXPECT_EQ(PictureHashes(kept), PictureHashes(out));
}

// Audio and video stay as far apart in the MP4 as in the recorder join, and there as in each
// recording, at every join and between them (no jump, no drift), whatever audio is converted:
// a white picture and a beep marked together once a second in every recording.
TEST(Mp4AvOffset, IsTheRecorderJoinsAtEveryJoin) {
    if (!ts::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    // The onset of a beep is found within a few samples; an AAC frame is 21 ms, a picture 40.
    constexpr double kSlack = 0.005;
    const struct {
        Codec codec;
        const char* audio;
    } cases[] = {{Codec::kH264, "mp2"}, {Codec::kMpeg2, "pcm_s16be"}, {Codec::kH264, "ac3"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.audio);
        TempDir dir;
        ts::RecordingOptions options;
        options.codec = c.codec;
        options.audio = true;
        options.audioCodec = c.audio;
        options.syncMarks = true;
        options.seconds = 3;
        std::vector<std::string> args = {"--mp4", "-o", dir / "j.mp4"};
        for (int i = 0; i < 4; ++i) {
            options.firstFrame = i * 75;
            args.push_back(ts::MakeTestRecording(
                dir.Path(), "CAM03_20240315_12000" + std::to_string(i * 3) + ".mp4", options));
        }
        const ts::CommandResult r = Join(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;

        // A recording alone: its marks one and two (its first beep starts the file).
        const std::vector<double> own = ts::AvOffsets(args[3]);
        const std::vector<double> joined = ts::AvOffsets(dir / "j.mp4");
        const std::vector<double> exported = ts::AvOffsets(dir / "j (MP4).mp4");
        ASSERT_EQ(own.size(), 2u);
        // Three marks a recording, the first one's first not measured: the marks at each join
        // are the second, fifth and eighth.
        ASSERT_EQ(joined.size(), 11u);
        ASSERT_EQ(exported.size(), joined.size());
        for (std::size_t i = 0; i < joined.size(); ++i) {
            const std::size_t inRecording = (i + 1) % 3;
            if (inRecording > 0) {
                EXPECT_NEAR(joined[i], own[inRecording - 1], kSlack) << "mark " << i;
            }
            EXPECT_NEAR(exported[i], joined[i], kSlack) << "mark " << i;
        }
    }
}

}  // namespace
}  // namespace corvane
