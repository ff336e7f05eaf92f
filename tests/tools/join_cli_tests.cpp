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
#include "tools/join_hashes.h"
#include "tools/join_progress.h"
#include "tools/join_report.h"
#include "tools/join_watch.h"
#include "tools/json_text.h"
#include "tools/recording_facts.h"
#include "tools/size_arg.h"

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
        {{"-o"}, "option -o needs a file name"},
        {{"--output"}, "option --output needs a file name"},
        {{"-o", "x", "--pause-ms"}, "needs a number"},
        {{"-o", "x", "--", "--pause-ms"}, ""},  // a recording named "--pause-ms"
        {{"-o", "x", "-", "a"}, ""},            // "-" is a name
        {{"-o", "x", "-o", "y", "a"}, "once"},
        {{"-o", "", "a"}, "empty"},
        {{"-o", "x", "--report", "xml", "a"}, "unknown report format"},
        {{"-o", "x", "--report"}, "needs a format"},
        {{"-o", "x", "--pause-ms", "abc", "a"}, "--pause-ms"},
        {{"-o", "x", "--pause-ms", "-5", "a"}, "--pause-ms"},
        {{"-o", "x", "--pause-ms", "600001", "a"}, "--pause-ms"},
        {{"-o", "x", "--frobnicate", "a"}, "unknown option --frobnicate"},
        {{"-o", "x", "--quiet=yes", "a"}, "takes no value"},
        {{"-o", "x", "--split-at-limit", "--max-size", "2G", "a", "b"}, ""},
        {{"-o", "x", "--max-size=700M", "a", "b"}, ""},
        {{"-o", "x", "--max-size", "lots", "a"}, "--max-size wants a size"},
        {{"-o", "x", "--max-size"}, "--max-size needs a size"},
        {{"-o", "x", "--split-at-limit", "--no-split-at-limit", "a"}, "not both"},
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
    EXPECT_EQ(tools::ParseJoinArgs({"-o", "x"}).options.pauseMs, 0) << "full speed by default";
}

// --max-size: bytes, or a number with a unit (binary K M G T, decimal KB MB GB TB).
TEST(JoinArgs, ReadsSizesAndRefusesNonsense) {
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"700000000", 700'000'000},
        {"700M", 700LL << 20},
        {"700m", 700LL << 20},
        {"700MiB", 700LL << 20},
        {"700MB", 700'000'000},
        {"2G", 2LL << 30},
        {"1.5G", 3LL << 29},
        {"4GB", 4'000'000'000},
        {"1T", 1LL << 40},
        {"512K", 512 * 1024},
        {"10B", 10},
        {"0.5K", 512},
        {"0", std::nullopt},
        {"0.0001K", std::nullopt},  // less than a byte
        {"", std::nullopt},
        {"M", std::nullopt},
        {"-5", std::nullopt},
        {"1.5", std::nullopt},  // a fraction of a byte
        {"1.G", std::nullopt},
        {"10X", std::nullopt},
        {"10 M", std::nullopt},
        {"2GG", std::nullopt},
        {"9999999999999999999", std::nullopt},  // more than 8 EiB
        {"9000000T", std::nullopt},
    };
    for (const auto& [text, bytes] : cases) EXPECT_EQ(tools::ParseSizeArg(text), bytes) << text;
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

TEST(RecordingFactsTest, GapsFollowTheRecordingsTheRunTakes) {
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
        Facts(1020, 1000, 9),       // another stream tag: the gap is still told
        noInfo,                     // the library told nothing
        Facts(std::nullopt, 1000),  // last: no next
    };
    const auto gaps = tools::GapsToNext(facts);
    const std::vector<std::optional<double>> wantGaps = {
        6.0, std::nullopt, -2.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(gaps, wantGaps);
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
    outcome.writtenPath = outcome.destPath;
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
    EXPECT_EQ(report["message"].text,
              "cancelled after a.mp4: /out/j\"oin.mp4 is incomplete, it ends with a.mp4 (100 B)\n"
              "  a.mp4: it ended before its listed size (cut short)\n"
              "  a.mp4: it is not a recording (left out)\n"
              "  b.mp4: the run stopped before it\n"
              "  c\xc3\xbf.mp4: the run stopped before it");
    // What was written stays in place, incomplete; no earlier file was there.
    EXPECT_EQ(report["written"].text, "/out/j\"oin.mp4");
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
              "writing /out/x.mp4 failed: No space left on device; what was written so far is "
              "kept as /out/x (incomplete).mp4, an incomplete joined file; the earlier file "
              "/out/x.mp4 is unchanged");
    EXPECT_EQ(bare["system_error"].text, "No space left on device");
    EXPECT_NE(bare["message"].text.find("/out/x.mp4"), std::string::npos);
    EXPECT_EQ(bare["recordings"][0]["listed_size"].number, 5);
    EXPECT_TRUE(bare["recordings"][0]["start_time"].IsNull());
}

TEST(ProgressDisplayTest, PlainLinesForEachRecordingStartedAndEveryFiveSeconds) {
    std::ostringstream out;
    tools::ProgressDisplay progress(out, false, {5'000'000, 3'000'000, 2'000'000},
                                    {"one.mp4", "two.mp4", "three.mp4"});
    progress.Update(0, 0, -1);  // starting: no line yet
    EXPECT_EQ(out.str(), "");
    progress.Update(200, 0, 0);
    progress.Update(4000, 4'000'000, 0);  // within 5 s of the line before
    EXPECT_EQ(out.str(),
              "corvane-join: recording 1/3 one.mp4; 0%, 0 B of 10.0 MB, --/s, --:-- left\n");
    out.str("");
    progress.Update(5200, 5'000'000, 0);  // 5 s on; the copy's rate stands in for the replay's
    EXPECT_EQ(out.str(),
              "corvane-join: recording 1/3 one.mp4; 50%, 5.0 MB of 10.0 MB, 1.0 MB/s, 0:05 left\n");
    out.str("");
    // Two recordings started between two samples: each gets its line, the figures go to the
    // one in hand.
    progress.Update(5400, 5'100'000, 2);
    EXPECT_EQ(out.str(),
              "corvane-join: recording 2/3 two.mp4\n"
              "corvane-join: recording 3/3 three.mp4; 51%, 5.1 MB of 10.0 MB, --/s, 0:05 left\n");
    out.str("");
    progress.Finish(true);
    EXPECT_EQ(out.str(),
              "corvane-join: recording 3/3 three.mp4; 100%, 5.1 MB of 10.0 MB, --/s, 0:00 left\n")
        << "a complete run's last line says 100 %";
}

// Time left is what is still to copy at the copy's rate plus what is still to replay at the
// replay's rate: a slow first recording does not make the rest look slow, nor a fast one fast.
TEST(ProgressDisplayTest, TimeLeftTakesEachPathAtItsOwnRate) {
    std::ostringstream out;
    // Listed: a recording left out (1 MB), the copied one (10 MB), two replayed (20 MB each).
    tools::ProgressDisplay progress(out, true, {1'000'000, 10'000'000, 20'000'000, 20'000'000},
                                    {"bad", "first", "second", "third"});
    progress.Update(0, 0, 0);
    progress.Update(1000, 0, 1);
    progress.Update(2000, 5'000'000, 1);  // copying at 5 MB/s; the replay's rate unknown
    // 5 MB to copy and 40 MB to replay, the copy's rate standing in for the replay's.
    EXPECT_NE(progress.BarText(200).find("5.0 MB/s 0:09 left"), std::string::npos)
        << progress.BarText(200);
    progress.Update(3000, 10'000'000, 2);  // crossed into the replay: counts for neither
    progress.Update(5000, 12'000'000, 2);  // replaying at 1 MB/s
    // 38 MB to replay at 1 MB/s.
    EXPECT_NE(progress.BarText(200).find("1.0 MB/s 0:38 left"), std::string::npos)
        << progress.BarText(200);
    progress.Update(15000, 22'000'000, 3);
    progress.Update(25000, 32'000'000, 3);  // 18 MB left at 1 MB/s
    EXPECT_NE(progress.BarText(200).find("0:18 left"), std::string::npos) << progress.BarText(200);

    // Recordings shorter than a poll: every stretch goes from one to the next, and still
    // tells the rate.
    tools::ProgressDisplay shortOnes(out, true, {1'000'000, 1'000'000, 1'000'000, 1'000'000},
                                     {"a", "b", "c", "d"});
    shortOnes.Update(0, 0, -1);
    shortOnes.Update(200, 1'000'000, 0);  // the copy, from the start
    shortOnes.Update(400, 1'500'000, 1);  // crossed into the replays
    shortOnes.Update(600, 2'500'000, 2);  // 1 MB in 0.2 s
    EXPECT_NE(shortOnes.BarText(200).find("5.0 MB/s 0:00 left"), std::string::npos)
        << shortOnes.BarText(200);
}

// On a terminal the bar is one line redrawn in place, never as wide as the terminal (a line
// that reaches the last column wraps on some terminals), and ends full.
TEST(ProgressDisplayTest, TerminalBarFitsTheWidthAndEndsFull) {
    const std::string longName = "CAM01_20240315_120000_front_door_and_the_car_park_\xc3\xa9.mp4";
    for (const int columns : {200, 80, 60, 40, 20}) {
        SCOPED_TRACE(columns);
        std::ostringstream out;
        tools::ProgressDisplay progress(out, true, {1'000'000, 1'000'000}, {longName, "b.mp4"},
                                        [columns] { return columns; });
        progress.Update(0, 0, 0);
        progress.Update(2000, 500'000, 0);
        progress.Update(3000, 1'000'000, 1);
        progress.Update(4000, 1'999'000, 1);  // the second one's header is not copied
        progress.Finish(true);
        const std::string text = out.str();
        ASSERT_EQ(text.back(), '\n');
        EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line, redrawn";
        std::vector<std::string> draws;
        std::stringstream lines(text.substr(0, text.size() - 1));
        for (std::string draw; std::getline(lines, draw, '\r');)
            if (!draw.empty()) draws.push_back(draw);
        ASSERT_EQ(draws.size(), 5u);
        for (const std::string& draw : draws)
            EXPECT_LT(tools::TextColumns(draw), static_cast<std::size_t>(columns)) << draw;
        EXPECT_NE(draws.back().find("100%"), std::string::npos) << draws.back();
        if (columns >= 60) {
            EXPECT_NE(draws[1].find("1/2 CAM01"), std::string::npos) << draws[1];
            EXPECT_NE(draws[1].find("..."), std::string::npos) << draws[1];
        }
        if (columns >= 80) {
            EXPECT_EQ(draws.back().rfind("[####################] 100%", 0), 0u) << draws.back();
        }
    }
    EXPECT_EQ(tools::ClockText(3723), "1:02:03");
}

// Display columns, not characters: an East Asian wide character takes two, a combining mark
// none; what does not fit is cut between characters.
TEST(ProgressDisplayTest, TextIsMeasuredInDisplayColumns) {
    const std::string kan = "\xe6\x97\xa5";  // 日, wide
    const std::string e = "e\xcc\x81";       // e and a combining acute
    const struct {
        std::string text;
        std::size_t columns;
    } widths[] = {{"abc", 3},
                  {kan + kan, 4},
                  {e, 1},
                  {"\xc3\xa9", 1},
                  {"\xff\xfe", 2},
                  {"\xef\xbc\xa1", 2} /* fullwidth A */,
                  {"\xf0\x9f\x8e\xa5", 2} /* film camera */};
    for (const auto& w : widths) EXPECT_EQ(tools::TextColumns(w.text), w.columns) << w.text;
    const struct {
        std::string text;
        std::size_t columns;
        std::string shortened;
    } cuts[] = {
        {"abcdefghij", 7, "ab...ij"},
        {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 4, "\xc3\xa9..."},  // not cut in two
        {"short", 7, "short"},
        {kan + kan + kan + kan + kan, 8, kan + "..." + kan},  // 2 + 3 + 2 columns
        {kan + kan + kan, 5, kan + "..."},
        {kan + kan, 1, ""},  // no half of a wide character
    };
    for (const auto& c : cuts) {
        EXPECT_EQ(tools::ShortenMiddle(c.text, c.columns), c.shortened) << c.text;
        EXPECT_LE(tools::TextColumns(tools::ShortenMiddle(c.text, c.columns)), c.columns);
    }
    EXPECT_EQ(tools::PrintableText("a\x1b[2Jb\x07\xff.mp4"), "a?[2Jb??.mp4")
        << "a name cannot drive the terminal";
}

// A name in a wide script fits too, at every width; a terminal made narrower gets the old bar
// cleared (back to its first row, then cleared to the end) before the new one.
TEST(ProgressDisplayTest, WideNamesFitAndANarrowedTerminalIsCleared) {
    std::string japanese;
    for (int i = 0; i < 20; ++i) japanese += "\xe9\x8c\xb2";  // 録
    japanese += ".mp4";
    for (const int columns : {60, 40, 30, 20}) {
        SCOPED_TRACE(columns);
        std::ostringstream out;
        tools::ProgressDisplay progress(out, true, {1'000'000, 1'000'000}, {japanese, "b.mp4"},
                                        [columns] { return columns; });
        progress.Update(0, 0, 0);
        progress.Update(2000, 500'000, 0);
        progress.Finish(true);
        const std::string text = out.str();
        std::stringstream lines(text.substr(0, text.size() - 1));  // without the line end
        for (std::string draw; std::getline(lines, draw, '\r');)
            EXPECT_LT(tools::TextColumns(draw), static_cast<std::size_t>(columns)) << draw;
    }
    int columns = 80;
    std::ostringstream out;
    tools::ProgressDisplay progress(out, true, {1'000'000, 1'000'000}, {japanese, "b.mp4"},
                                    [&columns] { return columns; });
    progress.Update(0, 0, 0);
    progress.Update(2000, 500'000, 0);  // 79 columns wide
    const std::size_t drawn = out.str().size();
    columns = 30;  // the 79 columns now wrap over 3 rows
    progress.Update(3000, 600'000, 0);
    EXPECT_EQ(out.str().substr(drawn, 8), "\x1b[2A\r\x1b[J") << out.str().substr(drawn);
    columns = 60;  // wider: the bar fits as it is
    progress.Update(4000, 700'000, 0);
    EXPECT_EQ(out.str().find("\x1b", drawn + 8), std::string::npos);
}

// The checksums follow the bytes as the run hands them over: a recording read whole and in
// order gets its file's SHA-256, one read with a gap, twice over or only in part gets none.
TEST(JoinHashes, ASourceCountsOnlyWhenReadWholeAndInOrder) {
    const std::string abc = "abc";
    const std::string abcSha = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    tools::JoinHashes hashes({3, 3, 3, 3, 3});
    hashes.SourceRead(0, 0, "a", 1);  // whole, in two pieces
    hashes.SourceRead(0, 1, "bc", 2);
    hashes.SourceRead(1, 1, "bc", 2);  // its first byte never came
    hashes.SourceRead(2, 0, "ab", 2);  // cut short
    hashes.SourceRead(3, 0, "abc", 3);
    hashes.SourceRead(3, 0, "abc", 3);  // read twice
    hashes.Written("ab", 2);
    hashes.Written("c", 1);
    const tools::HashReport report = hashes.Finish();
    EXPECT_EQ(report.joined, abcSha);
    EXPECT_EQ(report.joinedBytes, 3);
    ASSERT_EQ(report.sources.size(), 5u);
    EXPECT_EQ(report.sources[0], abcSha);
    for (std::size_t i = 1; i < 5; ++i) EXPECT_EQ(report.sources[i], std::nullopt) << i;

    EXPECT_EQ(tools::Sha256SidecarLine(abcSha, "joined.mp4"), abcSha + "  joined.mp4\n");
    EXPECT_EQ(tools::Sha256SidecarLine(abcSha, "a\\b\nc.mp4"), "\\" + abcSha + "  a\\\\b\\nc.mp4\n")
        << "escaped as sha256sum escapes such a name";
    EXPECT_EQ(tools::ParseJoinArgs({"-o", "x", "--hash", "md5", "a"}).error,
              "unknown hash \"md5\" (sha256)");
    EXPECT_TRUE(tools::ParseJoinArgs({"-o", "x", "--hash=sha256", "a"}).options.hash);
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
        {{2, 2}, 0, 1, {twice}},           // two at once (as SIGTERM counts): stopped, said once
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
    tools::ProgressDisplay progress(out, true, {500, 500}, {"a", "b"});
    tools::WatchRun(run, clock, interrupts, &progress, nullptr);
    const std::string text = out.str();
    // 3 polls, the end, and the complete run drawn full.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 5) << text;
    EXPECT_NE(text.find("40% 400 B/1.0 kB"), std::string::npos) << text;
    EXPECT_NE(text.find("100% 400 B/1.0 kB"), std::string::npos) << text;
    EXPECT_EQ(text.back(), '\n');
}

}  // namespace
}  // namespace corvane::toolstest
