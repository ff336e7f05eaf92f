// The hand-over report's page: every name escaped, nothing that loads or runs, a row per
// recording with what happened to it, and its name beside the joined file.
#include "engine/handover_report.h"

#include <gtest/gtest.h>

#include "engine/html_text.h"

namespace corvane::enginetest {
namespace {

using common::RecordingProblem;

// Steps on by one character after a match, so overlapping matches count too: "aa" is found twice
// in "aaa".
std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Three recordings joined in full and a fourth left out, with markup or quotes planted in the
// names, the paths and the machine, so that a value written without escaping shows up in the page.
engine::HandoverFacts Facts() {
    engine::HandoverFacts f;
    const std::string hostile = "/rec/<img src=x onerror=alert(1)>.mp4";
    const std::string names[] = {"/rec/CAM01_20240315_080000.mp4", hostile,
                                 "/rec/CAM01_20240315_080530.mp4", "/rec/\"quoted\" & 'odd'.mp4"};
    for (int i = 0; i < 4; ++i) {
        engine::HandoverRecording r;
        r.path = names[i];
        r.size = 1000 + i;
        if (i != 3) {
            r.times = engine::RecordingTimes{};
            // Starts at 08:00:00 UTC on 15 March 2024, then 300 s and 330 s later, each lasting 60
            // s. The first ends at 60 s, which leaves a gap of 240 s; the second ends at 360 s, so
            // the third overlaps it by 30 s.
            r.times->startUs = 1'710'489'600'000'000LL + (i == 2 ? 330 : i * 300) * 1'000'000LL;
            r.times->durationMs = 60'000;
        }
        // 64 characters is the length of a SHA-256 in hex. A different letter for each recording
        // lets the test tell the rows apart.
        r.sha256 = i == 3 ? std::nullopt : std::optional<std::string>(std::string(64, 'a' + i));
        f.recordings.push_back(r);
        // The last value equals the size for a recording joined in full and is 0 for the one left
        // out.
        f.outcome.recordings.push_back({r.path, r.size, i == 3 ? 0 : r.size});
    }
    f.outcome.status = common::RunStatus::Incomplete;
    f.outcome.destPath = "/out/<b>day</b>.mp4";
    f.outcome.writtenPath = f.outcome.destPath;
    f.outcome.issues.push_back({names[3], RecordingProblem::NotRecording});
    f.outcomeText = "joined 3 of 4 into /out/<b>day</b>.mp4";
    // 3003 is 1000 + 1001 + 1002, the sizes of the three joined recordings.
    f.files.push_back({"Joined recording", f.outcome.writtenPath, 3003, std::string(64, 'f')});
    f.hashed = true;
    f.program = "corvane-join";
    f.version = "0.1";
    f.machine = "<host>";
    f.system = "Linux";
    return f;
}

TEST(HandoverReport, EscapesEveryNameAndHoldsNothingThatLoadsOrRuns) {
    const std::string html = engine::HandoverHtml(Facts());
    EXPECT_NE(html.find("&lt;img src=x onerror=alert(1)&gt;.mp4"), std::string::npos);
    EXPECT_NE(html.find("&quot;quoted&quot; &amp; &#39;odd&#39;.mp4"), std::string::npos);
    EXPECT_NE(html.find("&lt;b&gt;day&lt;/b&gt;.mp4"), std::string::npos);
    EXPECT_NE(html.find("&lt;host&gt;"), std::string::npos);
    // The forms searched for are those of live markup. The escaped name still holds src=x and
    // onerror= as harmless text, so src= is looked for with its opening quote.
    for (const char* banned : {"<img", "<b>", "<host>", "<script", "src=\"", "href=", "url(",
                               "@import", "http:", "https:", "<link", "<iframe"})
        EXPECT_EQ(html.find(banned), std::string::npos) << banned;
    // Matches only the start of the policy, so directives may be added after script-src without
    // breaking this test.
    EXPECT_NE(html.find("Content-Security-Policy\" content=\"default-src 'none'; script-src "
                        "'none';"),
              std::string::npos);
}

TEST(HandoverReport, ListsEachRecordingWithItsFateGapAndChecksum) {
    const std::string html = engine::HandoverHtml(Facts());
    // The class keeps heading rows and the rows of the files' table out of the count.
    EXPECT_EQ(Count(html, "<tr class=\"recording\">"), 4u);
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(html.find("<td class=\"hash\">" + std::string(64, 'a' + i) + "</td>"),
                  std::string::npos);
    // The fourth recording has no checksum, and its cell has to say so instead of standing empty.
    EXPECT_NE(html.find("<td class=\"hash\">not read in full</td>"), std::string::npos);
    EXPECT_EQ(Count(html, "<td class=\"fate\">joined in full</td>"), 3u);
    EXPECT_NE(html.find("<td class=\"fate\">it is not a recording (left out)</td>"),
              std::string::npos);
    // 08:00 for 1 min, then 08:05 for 1 min: a gap of 4 min; then 08:05:30, an overlap.
    EXPECT_NE(html.find("<td>gap 4 min 0 s</td>"), std::string::npos);
    EXPECT_NE(html.find("<td>overlap 30 s</td>"), std::string::npos);
    EXPECT_NE(html.find("<tr class=\"file\">"), std::string::npos);
    // Without checksums there is no column for them.
    engine::HandoverFacts plain = Facts();
    // The recordings keep their sha256 values here, so the flag alone must remove the column.
    plain.hashed = false;
    // In the recordings' table another heading follows SHA-256, which this text relies on. The
    // files' table keeps its own SHA-256 heading, counted below.
    EXPECT_EQ(engine::HandoverHtml(plain).find("SHA-256</th><th>"), std::string::npos);
    EXPECT_EQ(Count(engine::HandoverHtml(plain), "<th>SHA-256</th>"), 1u) << "the files' only";
}

TEST(HandoverReport, IsNamedAfterTheFileThatHoldsTheJoin) {
    // The extension gives way to the suffix, a mark such as (incomplete) stays, and a name without
    // an extension just gets the suffix.
    EXPECT_EQ(engine::HandoverReportPath("/out/day.mp4"), "/out/day (report).html");
    EXPECT_EQ(engine::HandoverReportPath("/out/day (incomplete).mp4"),
              "/out/day (incomplete) (report).html");
    EXPECT_EQ(engine::HandoverReportPath("/out/x"), "/out/x (report).html");
}

TEST(HtmlText, EscapesMarkupAndControlsAndShortensWholeCharacters) {
    // The control characters 0x01 and 0x7F each become U+FFFD, the bytes EF BF BD, while the
    // newline passes through.
    EXPECT_EQ(engine::HtmlEscape("a<b>&\"'\x01\x7f\n"),
              "a&lt;b&gt;&amp;&quot;&#39;\xEF\xBF\xBD\xEF\xBF\xBD\n");
    // The limit counts characters, not bytes: the text has four characters in six bytes, and the
    // first two take three. The ellipsis comes on top of the limit, and a text of exactly the
    // limit is left whole.
    EXPECT_EQ(engine::ShortenText("\xC3\xA9t\xC3\xA9s", 2), "\xC3\xA9t\xE2\x80\xA6");
    EXPECT_EQ(engine::ShortenText("abc", 3), "abc");
}

}  // namespace
}  // namespace corvane::enginetest
