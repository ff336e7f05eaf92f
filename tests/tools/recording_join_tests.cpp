// Joins real ffmpeg-made recordings the way the program does (the first file byte for byte,
// each later one as the frames the playback library delivers with its clocks rewritten to
// continue the timeline) and lets ffprobe/ffmpeg, an independent reader, judge the result.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/event_loop.h"
#include "platform/window_messages.h"
#include "playback/pack_clocks.h"
#include "playback/playback.h"
#include "tests/support/ffprobe_checks.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testsupport::RecordingOptions;

constexpr std::int32_t kPort = 0;
constexpr std::uint32_t kFileEndMessage = 0x0422;
constexpr double kFrameSeconds = 1.0 / 25;

std::vector<char> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Continuation {
    std::uint32_t v1 = 0, v2 = 0, v3 = 0;
};

// Opens `path` briefly on the port and reads its continuation values.
Continuation ReadContinuation(const std::string& path) {
    Continuation c;
    EXPECT_NE(Playback_OpenFile(kPort, path.c_str()), 0) << path;
    EXPECT_EQ(Playback_GetHeaderLength(), PLAYBACK_HEADER_LENGTH) << path;
    EXPECT_NE(Playback_GetContinuation(kPort, &c.v1, &c.v2, &c.v3), 0) << path;
    Playback_Stop(kPort);
    Playback_CloseFile(kPort);
    return c;
}

// What the frame callback appends to.
struct FrameSink {
    std::ofstream* out = nullptr;
    std::int64_t bytes = 0;
    long frames = 0;
};

void AppendFrame(std::int32_t, const PlaybackFrame* frame, std::uintptr_t user) {
    auto* sink = reinterpret_cast<FrameSink*>(user);
    sink->out->write(reinterpret_cast<const char*>(frame->data), frame->size);
    sink->bytes += frame->size;
    ++sink->frames;
}

// The end-of-file message arrives at a window on a plain UI thread, as in the program.
class EndWindow {
  public:
    EndWindow()
        : handle_(platform::RegisterWindow(
              loop_.Loop(), [this](std::uint32_t msg, std::uintptr_t, std::intptr_t) {
                  std::lock_guard<std::mutex> lock(mutex_);
                  if (msg == kFileEndMessage) ++ends_;
                  changed_.notify_all();
              })) {}
    ~EndWindow() { platform::UnregisterWindow(handle_); }
    platform::WindowHandle Handle() const { return handle_; }
    int Ends() {
        std::lock_guard<std::mutex> lock(mutex_);
        return ends_;
    }
    bool WaitForEnds(int count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return ends_ >= count; });
    }

  private:
    platform::EventLoopThread loop_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int ends_ = 0;
    platform::WindowHandle handle_;
};

// Joins `inputs` into `dest` as the program does. Failures are reported through gtest.
void Join(const std::vector<std::string>& inputs, const std::string& dest) {
    ASSERT_GE(inputs.size(), 2u);
    Continuation c = ReadContinuation(inputs[0]);
    fs::copy_file(inputs[0], dest, fs::copy_options::overwrite_existing);

    EndWindow window;
    for (std::size_t i = 1; i < inputs.size(); ++i) {
        SCOPED_TRACE("appending " + inputs[i]);
        std::ofstream out(dest, std::ios::binary | std::ios::app);
        FrameSink sink{&out};
        ASSERT_NE(Playback_OpenFile(kPort, inputs[i].c_str()), 0);
        ASSERT_EQ(Playback_GetHeaderLength(), PLAYBACK_HEADER_LENGTH);
        const std::int32_t installed = Playback_SetFrameCallback(
            kPort, 1, 0, c.v2, c.v1, c.v3, AppendFrame, reinterpret_cast<std::uintptr_t>(&sink));
        ASSERT_NE(installed & 0xFF, 0) << "frame callback refused";
        const int endsBefore = window.Ends();
        ASSERT_NE(Playback_SetEndMessage(kPort, window.Handle(), kFileEndMessage), 0);
        ASSERT_NE(Playback_Play(kPort, 0), 0);
        const bool ended = window.WaitForEnds(endsBefore + 1);
        Playback_Stop(kPort);
        Playback_CloseFile(kPort);
        out.close();
        ASSERT_TRUE(ended) << "no end message within 60 s";
        EXPECT_GT(sink.frames, 0);
        // The program drops frames once they sum to more than the source's size.
        EXPECT_LE(sink.bytes, static_cast<std::int64_t>(fs::file_size(inputs[i])));
        c = ReadContinuation(dest);
    }
    EXPECT_EQ(window.Ends(), static_cast<int>(inputs.size()) - 1) << "one end message per replay";
}

// Empty when every pack's SCR is above the one before it; else where it is not.
std::string ScrFault(const std::string& path) {
    const std::vector<std::uint64_t> clocks = playback::ReadPackClocks(path);
    if (clocks.empty()) return "no pack found";
    for (std::size_t i = 1; i < clocks.size(); ++i) {
        if (clocks[i] <= clocks[i - 1]) {
            return "pack " + std::to_string(i) + ": SCR " + std::to_string(clocks[i]) + " after " +
                   std::to_string(clocks[i - 1]);
        }
    }
    return "";
}

std::string Lines(const std::vector<std::string>& faults) {
    std::string text;
    for (const std::string& f : faults) text += f + "\n";
    return text;
}

// Recordings of one camera, each set made when a test first needs it.
class RecordingJoin : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new fs::path(fs::temp_directory_path() /
                            ("corvane-join-" + std::to_string(::getpid())));
        fs::create_directories(*dir_);
    }
    static void TearDownTestSuite() {
        fs::remove_all(*dir_);
        delete dir_;
    }
    void SetUp() override {
        ASSERT_TRUE(testsupport::HaveFfmpeg()) << "these tests need ffmpeg and ffprobe";
    }

    // The first `n` recordings of a set: "AUDIO" (MPEG-2 with sound), "H264" or "H265"
    // (B-frames) or "VIDEO" (MPEG-2 alone), 3 s each, the frame counter running on from one to the
    // next.
    static std::vector<std::string> First(const std::string& set, std::size_t n) {
        static std::map<std::string, std::vector<std::string>> made;
        std::vector<std::string>& paths = made[set];
        RecordingOptions o;
        o.seconds = 3;
        o.audio = set == "AUDIO";
        if (set == "H264") o.codec = RecordingOptions::Codec::kH264;
        if (set == "H265") o.codec = RecordingOptions::Codec::kH265;
        while (paths.size() < n) {
            const int i = static_cast<int>(paths.size());
            o.firstFrame = i * 75;
            paths.push_back(testsupport::MakeTestRecording(
                dir_->string(), set + "_20240315_12000" + std::to_string(i * 3) + ".mp4", o));
        }
        return {paths.begin(), paths.begin() + static_cast<std::ptrdiff_t>(n)};
    }
    // What the independent reader says about an input, read once.
    static const testsupport::StreamCheck& Checked(const std::string& path) {
        static std::map<std::string, testsupport::StreamCheck> checked;
        auto found = checked.find(path);
        if (found == checked.end())
            found = checked.emplace(path, testsupport::CheckRecording(path)).first;
        return found->second;
    }
    static std::vector<testsupport::StreamCheck> Checked(const std::vector<std::string>& paths) {
        std::vector<testsupport::StreamCheck> checks;
        for (const std::string& path : paths) checks.push_back(Checked(path));
        return checks;
    }
    static std::string Output(const std::string& name) { return (*dir_ / name).string(); }

    static fs::path* dir_;
};
fs::path* RecordingJoin::dir_ = nullptr;

TEST_F(RecordingJoin, JoinedRecordingsPlayAsOne) {
    const struct {
        const char* set;
        std::size_t count;
    } cases[] = {
        {"AUDIO", 2}, {"AUDIO", 3},               // MPEG-2 with sound
        {"H264", 2},  {"H264", 3},                // B-frames: PTS order is not DTS order
        {"VIDEO", 2}, {"VIDEO", 3}, {"H265", 3},  // what most recorders write today, B-frames too
    };
    for (const auto& c : cases) {
        const std::string name = std::string(c.set) + "_joined_" + std::to_string(c.count);
        SCOPED_TRACE(name);
        const std::vector<std::string> inputs = First(c.set, c.count);
        // The inputs themselves are clean, so the join alone answers for any fault.
        for (const std::string& in : inputs) {
            EXPECT_EQ(Checked(in).decodeWarnings, "") << in;
            EXPECT_EQ(Checked(in).dts.firstFault, "") << in;
            EXPECT_EQ(ScrFault(in), "") << in;
        }
        const std::string joined = Output(name + ".mp4");
        Join(inputs, joined);
        if (HasFatalFailure()) return;
        EXPECT_EQ(Lines(testsupport::CompareJoin(testsupport::CheckRecording(joined),
                                                 Checked(inputs), kFrameSeconds)),
                  "");
        EXPECT_EQ(ScrFault(joined), "");
    }
}

// Without the rewriting, the second recording's clocks start again from zero: the reader
// sees time go back. This is what the library exists to fix.
TEST_F(RecordingJoin, PlainByteConcatenationFailsTheSameChecks) {
    for (const char* set : {"AUDIO", "H264"}) {
        SCOPED_TRACE(set);
        const std::vector<std::string> inputs = First(set, 2);
        const std::string joined = Output(std::string(set) + "_concatenated.mp4");
        {
            std::ofstream out(joined, std::ios::binary);
            for (const std::string& in : inputs) {
                const std::vector<char> bytes = ReadFile(in);
                out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            }
        }
        const testsupport::StreamCheck check = testsupport::CheckRecording(joined);
        const std::vector<std::string> faults =
            testsupport::CompareJoin(check, Checked(inputs), kFrameSeconds);
        EXPECT_FALSE(check.dts.monotonic && check.decodeWarnings.empty()) << Lines(faults);
        EXPECT_FALSE(faults.empty());
        EXPECT_NE(ScrFault(joined), "");
    }
}

}  // namespace
}  // namespace corvane
