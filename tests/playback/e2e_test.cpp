// Real recordings made by ffmpeg, joined through the library the way the program joins them,
// then read back by ffprobe/ffmpeg with -copyts (a plain read repairs backward jumps).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <sstream>

#include "playback/file_header.h"
#include "playback/pack_clocks.h"
#include "playback/playback.h"
#include "playback/program_stream.h"

namespace corvane::playback {
namespace {

namespace fs = std::filesystem;

// Runs a command and returns stdout and stderr as one string. The exit status is dropped, so
// callers judge success by the text alone, for instance by expecting it to be empty.
std::string Shell(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return "cannot run " + command;
    char buf[4096];
    // fread returns how many bytes it got, and only that many are appended; zero at the end of the
    // output stops the loop.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    ::pclose(pipe);
    return out;
}

std::vector<std::uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Opens and closes the file on each call, so the bytes have left the stream's buffer before the
// next reader opens the path.
void Append(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream(path, std::ios::binary | std::ios::app)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Makes inputs with ffmpeg, joins them through the playback API into one file, and compares that
// file with its inputs. Each test gets its own temporary directory, which holds the inputs and the
// joined file.
class E2eJoin : public ::testing::Test {
  protected:
    void SetUp() override {
        // Without ffprobe the shell's error text comes back instead of a version line, and the
        // test is skipped before dir_ is set.
        if (Shell("ffprobe -version").find("ffprobe version") == std::string::npos)
            GTEST_SKIP() << "ffmpeg/ffprobe not installed";
        // mkdtemp overwrites the XXXXXX in place, so it needs this writable string.
        std::string pattern = (fs::temp_directory_path() / "playback-e2e-XXXXXX").string();
        dir_ = ::mkdtemp(pattern.data());
    }
    void TearDown() override {
        // TearDown also runs after a skip in SetUp, when dir_ is still empty and there is nothing
        // to remove.
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    // Makes a recording with ffmpeg and puts our header in front of it.
    enum class Kind { kMpeg1, kMpeg2, kH264 };
    std::string Make(const std::string& name, Kind kind, bool audio, double seconds) {
        bool h264 = kind == Kind::kH264;
        std::string bare = (dir_ / (name + ".mpg")).string();
        std::ostringstream cmd;
        cmd << "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=25";
        if (audio) cmd << " -f lavfi -i sine=frequency=1000:sample_rate=48000";
        cmd << " -t " << seconds;
        if (h264)
            cmd << " -c:v libx264 -pix_fmt yuv420p -profile:v main -bf 2 -g 25 -b:v 1M -maxrate "
                   "1M -bufsize 1M";
        else
            cmd << " -c:v " << (kind == Kind::kMpeg1 ? "mpeg1video" : "mpeg2video")
                << " -g 12 -bf 2 -b:v 3M -minrate 3M -maxrate 3M -bufsize 1835k";
        if (audio) cmd << " -c:a mp2 -b:a 128k";
        // -f mpeg writes MPEG-1 packs and packets, -f vob MPEG-2 ones.
        cmd << (kind == Kind::kMpeg1 ? " -f mpeg " : " -f vob ") << bare;
        // At "-v error" ffmpeg prints nothing on success, so any output at all is a failure.
        std::string out = Shell(cmd.str());
        EXPECT_TRUE(out.empty()) << out;
        // These fields must agree with the ffmpeg arguments above: 320x240, 25 fps and the codecs
        // chosen by kind and audio.
        FileHeader header;
        header.video = h264                   ? VideoCodec::kH264
                       : kind == Kind::kMpeg1 ? VideoCodec::kMpeg1
                                              : VideoCodec::kMpeg2;
        header.audio = audio ? AudioCodec::kMpegAudio : AudioCodec::kNone;
        header.width = 320;
        header.height = 240;
        header.frameRateNum = 25;
        header.frameRateDen = 1;
        std::string path = (dir_ / (name + ".mp4")).string();
        auto head = EncodeFileHeader(header);
        // This open truncates the file and writes the 40 header bytes first; the ffmpeg output is
        // then appended behind them.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(head.data()), 40);
        std::vector<std::uint8_t> body = ReadAll(bare);
        Append(path, body.data(), body.size());
        return path;
    }

    // Progress of one input, shared between Join and the frame callback through the user pointer.
    // It lives on Join's stack, so playback is stopped and the file closed before it goes out of
    // scope.
    struct Writer {
        std::string path;
        std::uint64_t limit = 0;
        std::uint64_t body = 0;
        std::uint64_t written = 0;
        std::promise<void> whole;
    };

    // What the program does: the first recording byte for byte, each later one as the frames
    // the library delivers, continuing from the values read back from the destination.
    std::string Join(const std::vector<std::string>& inputs) {
        std::string dest = (dir_ / "joined.mp4").string();
        std::uint32_t v1 = 0, v2 = 0, v3 = 0;
        EXPECT_TRUE(Playback_OpenFile(0, inputs[0].c_str()));
        EXPECT_EQ(Playback_GetHeaderLength(), 40);
        EXPECT_TRUE(Playback_GetContinuation(0, &v1, &v2, &v3));
        Playback_Stop(0);
        Playback_CloseFile(0);
        std::vector<std::uint8_t> first = ReadAll(inputs[0]);
        // The first input is copied with its header, which is the only header the joined file
        // gets, since later inputs add just their body.
        std::ofstream(dest, std::ios::binary)
            .write(reinterpret_cast<const char*>(first.data()),
                   static_cast<std::streamsize>(first.size()));
        for (std::size_t i = 1; i < inputs.size(); ++i) {
            Writer w;
            w.path = dest;
            w.limit = fs::file_size(inputs[i]);
            w.body = w.limit - 40;
            EXPECT_TRUE(Playback_OpenFile(0, inputs[i].c_str()));
            // The continuation values go in as v2, v1, v3, not in the order
            // Playback_GetContinuation fills them. Only the low byte of the result is tested.
            EXPECT_NE(Playback_SetFrameCallback(
                          0, 1, 0, v2, v1, v3,
                          [](int32_t, const PlaybackFrame* f, uintptr_t user) {
                              auto* w = reinterpret_cast<Writer*>(user);
                              w->written += static_cast<std::uint64_t>(f->size);
                              // Stops appending once the total exceeds the input's file size, so a
                              // runaway delivery cannot fill the disk.
                              if (w->written <= w->limit) Append(w->path, f->data, f->size);
                              // A promise can be set only once. Testing for equality keeps further
                              // non-empty frames from setting it again, and a total that jumps
                              // past the body leaves it unset, so the wait below times out.
                              if (w->written == w->body) w->whole.set_value();
                          },
                          reinterpret_cast<uintptr_t>(&w)) &
                          0xFF,
                      0);
            // The program waits for the end message (its posting is tested elsewhere); here
            // the whole body arriving is the end.
            EXPECT_TRUE(Playback_Play(0, 0));
            // The time limit turns missing frames into a failure instead of a hang.
            EXPECT_EQ(w.whole.get_future().wait_for(std::chrono::seconds(30)),
                      std::future_status::ready);
            Playback_Stop(0);
            Playback_CloseFile(0);
            EXPECT_EQ(w.written, w.body) << "frames sum to the body";
            // Reads the values from the joined file, not from the input just added, so the next
            // input continues after everything written so far.
            EXPECT_TRUE(Playback_OpenFile(0, dest.c_str()));
            EXPECT_TRUE(Playback_GetContinuation(0, &v1, &v2, &v3));
            Playback_Stop(0);
            Playback_CloseFile(0);
        }
        return dest;
    }

    // Sums decoded frames by stream type: a line "video,100" adds 100 to "video". Lines without a
    // comma are ignored.
    static std::map<std::string, long> Frames(const std::string& path) {
        std::istringstream out(
            Shell("ffprobe -v error -count_frames -show_entries "
                  "stream=codec_type,nb_read_frames -of csv=p=0 " +
                  path));
        std::map<std::string, long> frames;
        std::string line;
        while (std::getline(out, line)) {
            auto comma = line.find(',');
            if (comma != std::string::npos)
                frames[line.substr(0, comma)] += std::stol(line.substr(comma + 1));
        }
        return frames;
    }
    static double Duration(const std::string& path) {
        return std::atof(
            Shell("ffprobe -v error -show_entries format=duration -of csv=p=0 " + path).c_str());
    }
    // The first DTS that goes back within a stream, or "".
    static std::string DtsFault(const std::string& path) {
        // Packets of different streams are interleaved, so each DTS is compared with the last one
        // of its own stream. A repeated DTS counts as a fault too.
        std::istringstream out(
            Shell("ffprobe -v error -show_entries packet=stream_index,dts -of csv=p=0 " + path));
        std::map<int, long long> last;
        std::string line;
        while (std::getline(out, line)) {
            int stream = 0;
            long long dts = 0;
            if (std::sscanf(line.c_str(), "%d,%lld", &stream, &dts) != 2) continue;
            if (last.count(stream) && dts <= last[stream]) return line;
            last[stream] = dts;
        }
        // If no line could be parsed, the file must not pass as faultless.
        return last.empty() ? "no packets" : "";
    }

    void ExpectPlaysAsOne(const std::vector<std::string>& inputs) {
        std::string joined = Join(inputs);
        EXPECT_EQ(DtsFault(joined), "");
        EXPECT_EQ(
            Shell("ffmpeg -nostdin -nostats -v warning -copyts -i " + joined + " -map 0 -f null -"),
            "");
        // ffprobe takes a recording's duration from the highest PTS it sees. When the last
        // pictures share a packet and carry no PTS (H.264 here), it reports up to a few frames
        // short, for an input and for the end of the join alike; inside the join the whole
        // input counts, which is at least its frames at 25 fps.
        std::map<std::string, long> sum;
        double duration = 0;
        // An input of 100 video frames reported as 3.92 s counts as 100 / 25 = 4 s, unless it is
        // the last, which counts as reported.
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            std::map<std::string, long> frames = Frames(inputs[i]);
            for (auto [type, n] : frames) sum[type] += n;
            double reported = Duration(inputs[i]);
            duration +=
                i + 1 < inputs.size() ? std::max(reported, frames["video"] / 25.0) : reported;
        }
        EXPECT_EQ(Frames(joined), sum);
        // The tolerance of 0.04 s is one frame at 25 fps.
        EXPECT_NEAR(Duration(joined), duration, 0.04);
        std::vector<std::uint64_t> clocks = ReadPackClocks(joined);
        ASSERT_FALSE(clocks.empty());
        // Clocks must rise strictly from pack to pack, across the seams as well; two equal
        // neighbours fail.
        for (std::size_t i = 1; i < clocks.size(); ++i)
            ASSERT_GT(clocks[i], clocks[i - 1]) << "pack " << i;
    }

    fs::path dir_;
};

// With three inputs, the third continues from a file that is itself the result of a join.
TEST_F(E2eJoin, Mpeg2WithAudioPlaysAsOneRecording) {
    ExpectPlaysAsOne({Make("a", Kind::kMpeg2, true, 4), Make("b", Kind::kMpeg2, true, 3),
                      Make("c", Kind::kMpeg2, true, 2)});
}

TEST_F(E2eJoin, H264WithBFramesPlaysAsOneRecording) {
    ExpectPlaysAsOne({Make("a", Kind::kH264, false, 4), Make("b", Kind::kH264, false, 3),
                      Make("c", Kind::kH264, false, 2)});
}

TEST_F(E2eJoin, Mpeg1SystemStreamPlaysAsOneRecording) {
    ExpectPlaysAsOne({Make("a", Kind::kMpeg1, true, 3), Make("b", Kind::kMpeg1, true, 2)});
}

}  // namespace
}  // namespace corvane::playback
