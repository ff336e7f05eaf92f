// corvane-join's parts that need no recording: its command line, its JSON, the facts it
// reports, its progress display and its watch over a run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/platform/temp_dir.h"
#include "tests/tools/json_value.h"
#include "tools/join_args.h"
#include "tools/join_progress.h"
#include "tools/join_report.h"
#include "tools/join_watch.h"
#include "tools/json_text.h"
#include "tools/recording_facts.h"

namespace corvane::toolstest {
namespace {

using common::RecordingProblem;
using common::RunStatus;
using tools::RecordingFacts;

TEST(JoinArgs, ParsesOrRefusesEachForm) {
    struct Case {
        std::vector<std::string> args;
        std::string error;  // a piece of the error text; empty: accepted
    };
    const Case cases[] = {
        {{"-o", "out", "a", "b"}, ""},
        {{"a", "--output=out", "b", "--report=json", "--pause-ms=0"}, ""},
        {{"--help"}, ""},  // no -o needed
        {{"a", "b"}, "-o OUT"},
        {{"-o"}, "needs a file name"},
        {{"-o", "x", "-o", "y", "a"}, "once"},
        {{"-o", "", "a"}, "empty"},
        {{"-o", "x", "--report", "xml", "a"}, "unknown report format"},
        {{"-o", "x", "--report"}, "needs a format"},
        {{"-o", "x", "--pause-ms", "abc", "a"}, "--pause-ms"},
        {{"-o", "x", "--pause-ms", "-5", "a"}, "--pause-ms"},
        {{"-o", "x", "--pause-ms", "600001", "a"}, "--pause-ms"},
        {{"-o", "x", "--frobnicate", "a"}, "unknown option --frobnicate"},
        {{"-o", "x", "--quiet=yes", "a"}, "takes no value"},
    };
    for (const Case& c : cases) {
        const tools::ParsedArgs parsed = tools::ParseJoinArgs(c.args);
        std::string joined;
        for (const std::string& a : c.args) joined += a + " ";
        if (c.error.empty()) {
            EXPECT_EQ(parsed.error, "") << joined;
        } else {
            EXPECT_NE(parsed.error.find(c.error), std::string::npos)
                << joined << "gave \"" << parsed.error << "\"";
        }
    }

    const tools::JoinOptions o =
        tools::ParseJoinArgs({"b.mp4", "--keep-order", "-q", "--check", "-o", "out", "--report",
                              "json", "--pause-ms", "250", "--", "-a.mp4", "--help"})
            .options;
    EXPECT_EQ(o.output, "out");
    EXPECT_EQ(o.recordings, (std::vector<std::string>{"b.mp4", "-a.mp4", "--help"}));
    EXPECT_TRUE(o.keepOrder && o.quiet && o.check && o.json);
    EXPECT_FALSE(o.help) << "after \"--\" everything is a recording";
    EXPECT_EQ(o.pauseMs, 250);
    EXPECT_EQ(tools::ParseJoinArgs({"-o", "x"}).options.pauseMs, 50) << "the window's pause";
}

TEST(JoinArgs, SplitsTheOutputIntoFolderAndName) {
    struct Case {
        std::string output, folder, name;
    };
#if defined(_WIN32)
    const char* home = std::getenv("USERPROFILE");
    ASSERT_NE(home, nullptr);
    const std::string cwd = "C:\\cwd";
    const Case cases[] = {
        {"x.mp4", "C:\\cwd", "x"},
        {"x", "C:\\cwd", "x"},
        {"x.mp4.mp4", "C:\\cwd", "x.mp4"},
        {".mp4", "C:\\cwd", ".mp4"},
        {".\\x", "C:\\cwd", "x"},
        {"./x", "C:\\cwd", "x"},
        {"sub/dir\\x", "C:\\cwd\\sub\\dir", "x"},
        {"D:\\abs\\\\dir//x.mp4", "D:\\abs\\dir", "x"},
        {"D:\\x.mp4", "D:\\", "x"},
        {"d:/x.mp4", "d:\\", "x"},
        {"\\x.mp4", "C:\\", "x"},  // the current folder's drive
        {"\\abs\\x", "C:\\abs", "x"},
        {"\\\\server\\share\\x", "\\\\server\\share", "x"},
        {"dir\\", "C:\\cwd\\dir", ""},
        {"~\\b\\x", std::string(home) + "\\b", "x"},
        {"~/b/x", std::string(home) + "\\b", "x"},
    };
    EXPECT_EQ(tools::SplitOutput("x", "C:\\").folder, "C:\\");
    EXPECT_EQ(tools::FullPath("a/b.mp4", "C:\\"), "C:\\a/b.mp4");
    EXPECT_EQ(tools::FullPath("D:\\a\\b.mp4", "C:\\cwd"), "D:\\a\\b.mp4");
    EXPECT_EQ(tools::FullPath("\\\\s\\sh\\b.mp4", "C:\\cwd"), "\\\\s\\sh\\b.mp4");
#else
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    const std::string cwd = "/cwd";
    const Case cases[] = {
        {"x.mp4", "/cwd", "x"},
        {"x", "/cwd", "x"},
        {"x.mp4.mp4", "/cwd", "x.mp4"},  // one ".mp4" only
        {"x.MP4", "/cwd", "x.MP4"},      // the engine adds ".mp4" to any other ending
        {".mp4", "/cwd", ".mp4"},        // nothing left: kept, and refused as hidden
        {"./x", "/cwd", "x"},
        {"sub/dir/x", "/cwd/sub/dir", "x"},
        {"/abs//dir//x.mp4", "/abs/dir", "x"},
        {"/x.mp4", "/", "x"},
        {"dir/", "/cwd/dir", ""},
        {"~/b/x", std::string(home) + "/b", "x"},
        {"C:\\x.mp4", "/cwd", "C:\\x"},  // a backslash is a name character here
    };
    EXPECT_EQ(tools::SplitOutput("x", "/").folder, "/");
    EXPECT_EQ(tools::FullPath("a/b.mp4", "/"), "/a/b.mp4");
    EXPECT_EQ(tools::FullPath("/a/b.mp4", "/cwd"), "/a/b.mp4");
#endif
    for (const Case& c : cases) {
        const tools::Destination d = tools::SplitOutput(c.output, cwd);
        EXPECT_EQ(d.folder, c.folder) << c.output;
        EXPECT_EQ(d.name, c.name) << c.output;
    }
}

TEST(JsonText, EscapesWhatJsonNeedsAndEveryByteThatIsNotUtf8) {
    struct Case {
        std::string in;
        std::string json;
    };
    const Case cases[] = {
        {"plain/path.mp4", R"("plain/path.mp4")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"t\tn\nr\r", R"("t\tn\nr\r")"},
        {std::string("\x01\x1f\x7f", 3), R"("\u0001\u001f\u007f")"},
        {std::string("nul\0x", 5), R"("nul\u0000x")"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
         "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
        {"\xff", R"("\u00ff")"},
        {"\xe2\x82", R"("\u00e2\u0082")"},                      // cut short
        {"\xc0\xaf", R"("\u00c0\u00af")"},                      // overlong "/"
        {"\xed\xa0\x80", R"("\u00ed\u00a0\u0080")"},            // a surrogate
        {"\xf4\x90\x80\x80", R"("\u00f4\u0090\u0080\u0080")"},  // above U+10FFFF
        {"\xc3(", R"("\u00c3(")"},                              // a lead byte without its follower
    };
    for (const Case& c : cases) {
        const std::string json = tools::JsonString(c.in);
        EXPECT_EQ(json, c.json);
        EXPECT_NO_THROW(JsonReader::Parse(json)) << json;
    }
    EXPECT_EQ(JsonReader::Parse(tools::JsonString("a\"\\\x01")).text, "a\"\\\x01");
    EXPECT_EQ(tools::JsonSeconds(std::nullopt), "null");
    EXPECT_EQ(tools::JsonSeconds(-1.5), "-1.500");
}

RecordingFacts Facts(std::optional<std::int64_t> startS, std::optional<std::uint32_t> durationMs,
                     std::uint32_t tag = 7) {
    RecordingFacts f;
    f.path = "/r";
    PlaybackInfo info{};
    info.tag = tag;
    f.info = info;
    if (startS) f.startUs = *startS * 1'000'000;
    f.durationMs = durationMs;
    return f;
}

TEST(RecordingFactsTest, GapsAndContinuationFollowTheRecordingsTheRunTakes) {
    RecordingFacts leftOut;
    leftOut.path = "/junk";
    leftOut.problem = RecordingProblem::NotRecording;
    RecordingFacts noInfo;
    noInfo.path = "/noinfo";
    const std::vector<RecordingFacts> facts = {
        Facts(1000, 4000),          // ends at 1004, the next starts at 1010: 6 s gap
        leftOut,                    // skipped
        Facts(1010, 5000),          // ends at 1015, the next starts at 1013: 2 s overlap
        Facts(1013, std::nullopt),  // no duration: unknown
        Facts(1020, 1000, 9),       // another stream tag
        noInfo,                     // the library told nothing
        Facts(std::nullopt, 1000),  // last: no next
    };
    const auto gaps = tools::GapsToNext(facts);
    const std::vector<std::optional<double>> wantGaps = {
        6.0, std::nullopt, -2.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(gaps, wantGaps);
    const auto continues = tools::ContinuesPrevious(facts);
    const std::vector<std::optional<bool>> wantContinues = {
        std::nullopt, std::nullopt, true, true, false, std::nullopt, std::nullopt};
    EXPECT_EQ(continues, wantContinues);
}

TEST(RecordingFactsTest, WritesTimesAndStreams) {
    EXPECT_EQ(tools::IsoTimeUtc(1710504000LL * 1'000'000), "2024-03-15T12:00:00Z");
    EXPECT_EQ(tools::IsoTimeUtc(1710504000LL * 1'000'000 + 123456), "2024-03-15T12:00:00.123456Z");
    PlaybackInfo info{};
    info.videoCodec = 3;
    info.audioCodec = 1;
    info.width = 704;
    info.height = 576;
    info.frameRateNum = 30000;
    info.frameRateDen = 1001;
    EXPECT_EQ(tools::StreamText(info), "H.264 704x576 29.97 fps, MPEG audio");
    EXPECT_EQ(tools::StreamText(PlaybackInfo{}), "unknown video, no audio");
}

TEST(JoinReport, RunReportNamesEachRecordingsFate) {
    common::RunOutcome outcome;
    outcome.status = RunStatus::Complete;
    outcome.cancelled = true;
    outcome.destPath = "/out/j\"oin.mp4";
    // The same path listed twice, each copy with its own problem; then two the cancel left.
    const std::vector<std::string> paths = {"/a.mp4", "/a.mp4", "/b.mp4", "/c\xff.mp4"};
    outcome.recordings = {
        {paths[0], 100, 100}, {paths[1], 100, 0}, {paths[2], 50, 0}, {paths[3], 60, 0}};
    outcome.issues = {{"/a.mp4", RecordingProblem::EndedEarly},
                      {"/a.mp4", RecordingProblem::NotRecording}};
    tools::MarkNotReachedAfter(outcome, 1);
    const std::vector<RecordingFacts> facts = {Facts(1000, 4000), Facts(1004, 4000),
                                               Facts(1009, 4000), Facts(1013, 4000)};

    const Json report =
        JsonReader::Parse(tools::RunReportJson(outcome, paths, {100, 100, 50, 60}, facts));
    EXPECT_EQ(report["status"].text, "cancelled");
    EXPECT_EQ(report["destination"].text, "/out/j\"oin.mp4");
    // Nothing was kept of this run (no file written): the message and the fields say so.
    EXPECT_EQ(report["message"].text, "Break the Corvane Files!! Nothing of this run was kept.");
    EXPECT_TRUE(report["written"].IsNull());
    EXPECT_FALSE(report["written_complete"].boolean);
    EXPECT_FALSE(report["earlier_file_kept"].boolean);
    EXPECT_TRUE(report["system_error"].IsNull());
    const Json& r = report["recordings"];
    ASSERT_EQ(r.items.size(), 4u);
    EXPECT_EQ(r[0]["problem"].text, "ended-early");
    EXPECT_EQ(r[0]["bytes_appended"].number, 100);
    EXPECT_EQ(r[1]["problem"].text, "not-a-recording");
    EXPECT_EQ(r[1]["problem_text"].text, "it is not a recording (left out)");
    EXPECT_EQ(r[2]["problem"].text, "not-reached");
    EXPECT_EQ(r[3]["problem"].text, "not-reached");
    EXPECT_EQ(r[3]["path"].text, "/c\xc3\xbf.mp4") << "the byte 0xff is written as \\u00ff";
    EXPECT_EQ(r[0]["start_time"].text, "1970-01-01T00:16:40Z");
    EXPECT_EQ(r[0]["duration_seconds"].number, 4.0);
    EXPECT_EQ(r[0]["gap_to_next_seconds"].number, 0.0);
    EXPECT_EQ(r[2]["gap_to_next_seconds"].number, 0.0);
    EXPECT_EQ(r[1]["gap_to_next_seconds"].number, 1.0);  // the same facts, by position
    EXPECT_TRUE(r[3]["gap_to_next_seconds"].IsNull());

    // Nothing known of the recordings: every fact is null, the report is still whole.
    common::RunOutcome failed;
    failed.status = RunStatus::WriteFailed;
    failed.destPath = "/out/x.mp4";
    failed.systemError = "No space left on device";
    failed.earlierFile = true;
    failed.writtenPath = "/out/x (incomplete).mp4";
    const Json bare = JsonReader::Parse(tools::RunReportJson(failed, {"/a"}, {5}, {}));
    EXPECT_EQ(bare["status"].text, "write-failed");
    EXPECT_EQ(bare["written"].text, "/out/x (incomplete).mp4");
    EXPECT_TRUE(bare["earlier_file_kept"].boolean);
    EXPECT_EQ(bare["message"].text,
              "Writing the joined file /out/x.mp4 failed (No space left on device). What was "
              "written is kept as /out/x (incomplete).mp4, an incomplete joined file; the earlier "
              "file /out/x.mp4 is unchanged.");
    EXPECT_EQ(bare["system_error"].text, "No space left on device");
    EXPECT_NE(bare["message"].text.find("/out/x.mp4"), std::string::npos);
    EXPECT_EQ(bare["recordings"][0]["listed_size"].number, 5);
    EXPECT_TRUE(bare["recordings"][0]["start_time"].IsNull());
}

TEST(ProgressDisplayTest, PlainLinesAtEachRecordingAndEveryFiveSeconds) {
    std::ostringstream out;
    tools::ProgressDisplay progress(out, false, 10'000'000, {"one.mp4", "two.mp4"});
    progress.Update(0, 0, -1);  // starting: no line yet
    EXPECT_EQ(out.str(), "");
    progress.Update(200, 0, 0);
    progress.Update(4000, 4'000'000, 0);  // within 5 s of the line before
    EXPECT_EQ(out.str(),
              "corvane-join: 0%, 0Byte of 9Mb, --/s, --:-- left; recording 1/2 one.mp4\n");
    out.str("");
    progress.Update(5200, 5'000'000, 0);  // 5 s on: 5 MB in 5.2 s, 5 s left
    EXPECT_EQ(out.str(),
              "corvane-join: 50%, 4Mb of 9Mb, 939Kb/s, 0:05 left; recording 1/2 one.mp4\n");
    out.str("");
    progress.Update(5400, 5'100'000, 1);  // a new recording
    EXPECT_NE(out.str().find("recording 2/2 two.mp4"), std::string::npos) << out.str();
    progress.Finish();
    EXPECT_EQ(out.str().back(), '\n');
}

TEST(ProgressDisplayTest, TerminalBarIsRedrawnInPlace) {
    std::ostringstream out;
    tools::ProgressDisplay progress(out, true, 1000, {"a_very_long_recording_name.mp4", "b.mp4"});
    progress.Update(0, 0, 0);
    progress.Update(2000, 500, 1);
    progress.Message("note");
    const std::string text = out.str();
    ASSERT_EQ(text.front(), '\r');
    const std::size_t second = text.find('\r', 1);
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(text.find('\n'), text.find("\nnote")) << "no line break until the message";
    const std::string first = text.substr(1, second - 1);
    const std::string redraw = text.substr(second + 1, text.find('\n') - second - 1);
    EXPECT_EQ(first.rfind("[........................] 0% 0Byte/1000Byte", 0), 0u) << first;
    EXPECT_NE(redraw.find("[############............] 50% 500Byte/1000Byte 250Byte/s, 0:02 left  "
                          "2/2 b.mp4"),
              std::string::npos)
        << redraw;
    EXPECT_EQ(redraw.size(), first.size()) << "a shorter bar blanks out the longer one's tail";
    EXPECT_EQ(tools::ClockText(3723), "1:02:03");
}

// A run that ends after a given number of polls; Ctrl-C arrives at given sleeps.
class ScriptedRun final : public tools::RunControl {
  public:
    int pollsUntilEnd = 0;
    int polls = 0, cancels = 0, stops = 0;
    std::optional<common::RunOutcome> Poll() override {
        if (++polls < pollsUntilEnd) return std::nullopt;
        common::RunOutcome outcome;
        outcome.cancelled = cancels > 0;
        outcome.status = stops > 0 ? RunStatus::Stopped : RunStatus::Complete;
        return outcome;
    }
    std::int64_t BytesWritten() const override { return polls * 100; }
    int RecordingIndex() const override { return polls / 3; }
    void Cancel() override { ++cancels; }
    void Stop() override { ++stops; }
};

class ScriptedClock final : public platform::Sleeper {
  public:
    std::atomic<int>* interrupts = nullptr;
    std::vector<int> interruptAtSleep;  // sleep numbers after which a Ctrl-C arrives
    int sleeps = 0;
    std::uint64_t now = 0;
    void SleepMs(int ms) override {
        EXPECT_EQ(ms, tools::kPollMs);
        now += static_cast<std::uint64_t>(ms);
        ++sleeps;
        for (const int at : interruptAtSleep) {
            if (at == sleeps) interrupts->fetch_add(1);
        }
    }
    std::uint64_t NowMs() override { return now; }
};

TEST(WatchRunTest, CtrlCOnceCancelsTwiceStops) {
    struct Case {
        std::vector<int> interruptAtSleep;
        int cancels, stops;
        std::vector<std::string> said;
    };
    const std::string once =
        "corvane-join: stopping after the recording in hand (Ctrl-C again stops at once)";
    const std::string twice = "corvane-join: stopping at once";
    const Case cases[] = {
        {{}, 0, 0, {}},
        {{2}, 1, 0, {once}},
        {{2, 4}, 1, 1, {once, twice}},
        {{2, 2}, 1, 1, {once, twice}},     // both before the main thread looked
        {{2, 4, 5}, 1, 1, {once, twice}},  // a third changes nothing
    };
    for (const Case& c : cases) {
        std::atomic<int> interrupts{0};
        ScriptedRun run;
        run.pollsUntilEnd = 8;
        ScriptedClock clock;
        clock.interrupts = &interrupts;
        clock.interruptAtSleep = c.interruptAtSleep;
        std::ostringstream messages;
        const tools::WatchResult result =
            tools::WatchRun(run, clock, interrupts, nullptr, &messages);
        EXPECT_EQ(run.cancels, c.cancels);
        EXPECT_EQ(run.stops, c.stops);
        EXPECT_EQ(result.ctrlC, c.stops > 0 ? 2 : c.cancels);
        EXPECT_EQ(clock.sleeps, 7) << "one poll every kPollMs until the run ends";
        EXPECT_EQ(result.inHand, 8 / 3);
        std::string want;
        for (const std::string& line : c.said) want += line + "\n";
        EXPECT_EQ(messages.str(), want);
    }
}

TEST(WatchRunTest, ProgressFollowsThePollsAndEndsItsLine) {
    std::atomic<int> interrupts{0};
    ScriptedRun run;
    run.pollsUntilEnd = 4;
    ScriptedClock clock;
    std::ostringstream out;
    tools::ProgressDisplay progress(out, true, 1000, {"a", "b"});
    tools::WatchRun(run, clock, interrupts, &progress, nullptr);
    const std::string text = out.str();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 4) << text;  // 3 polls and the end
    EXPECT_NE(text.find("40% 400Byte/1000Byte"), std::string::npos) << text;
    EXPECT_EQ(text.back(), '\n');
}

}  // namespace
}  // namespace corvane::toolstest
