/*
 * Turns the facts of a finished run into one HTML page, built as a string from top to bottom. Each
 * recording's fate is worked out first, from the run's issues, the bytes appended and the reasons
 * known beforehand; the timeline and the recordings table then share that list. The lists made
 * here run parallel to the recordings in join order, so index i means the same recording in all of
 * them. Helpers that return table cells or tables give ready markup, while plain values are
 * escaped as they are put into it.
 */
#include "engine/handover_report.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "common/cli_texts.h"
#include "common/date_text.h"
#include "common/recording_issues.h"
#include "engine/html_text.h"
#include "engine/timeline.h"
#include "engine/timeline_svg.h"
#include "platform/paths.h"
#include "platform/utc_time.h"

namespace corvane::engine {

namespace {

// The page's look, for the screen and for A4 paper: fixed column widths that wrap long
// names and checksums instead of running off the page.
constexpr char kStyle[] = R"(
@page { size: A4; margin: 12mm; }
* { box-sizing: border-box; }
body { font: 9.5pt/1.35 "DejaVu Sans", "Segoe UI", Arial, sans-serif; color: #111;
       margin: 12px auto; max-width: 186mm; }
h1 { font-size: 15pt; margin: 0 0 4pt; }
h2 { font-size: 11.5pt; margin: 12pt 0 4pt; break-after: avoid; }
p { margin: 3pt 0; }
.outcome { border: 1pt solid #888; border-left: 5pt solid #2e7d32; padding: 5pt 7pt;
           white-space: pre-wrap; overflow-wrap: anywhere; }
.outcome.trouble { border-left-color: #c77700; }
table { width: 100%; border-collapse: collapse; table-layout: fixed; font-size: 7.5pt; }
th, td { border: 0.5pt solid #999; padding: 2pt 3pt; vertical-align: top; text-align: left;
         overflow-wrap: anywhere; word-break: break-word; }
th { background: #eee; }
thead { display: table-header-group; }
tr { break-inside: avoid; }
td.num, th.num { text-align: right; }
td.when { white-space: nowrap; font-size: 7.5pt; }
.hash { font: 6.8pt/1.25 "DejaVu Sans Mono", Consolas, monospace; word-break: break-all; }
.folder { color: #555; font-size: 7pt; }
table.about th { width: 24%; }
svg { width: 100%; height: auto; display: block; break-inside: avoid; }
svg text { font-family: "DejaVu Sans", Arial, sans-serif; font-size: 12px; fill: #111; }
svg text.axis, svg text.legend { font-size: 11px; fill: #333; }
svg text.apart { font-size: 11px; }
svg text.lane { font-weight: bold; }
svg text.gap { fill: #a32020; font-size: 11px; }
svg text.overlap { fill: #8a5a00; font-size: 11px; }
svg line.tick { stroke: #ccc; stroke-width: 0.6; }
svg line.rule { stroke: #999; stroke-width: 0.6; }
svg rect.bar { fill: #3b6ea8; stroke: #1d3d63; stroke-width: 0.6; }
svg rect.gap { fill: #f7dede; stroke: #a32020; stroke-width: 0.8; stroke-dasharray: 3 2; }
svg rect.overlap { fill: #f0a000; fill-opacity: 0.55; stroke: #8a5a00; stroke-width: 0.8; }
svg rect.out { fill: none; stroke: #666; stroke-width: 1; stroke-dasharray: 4 2; }
@media print { body { margin: 0; max-width: none; } }
footer { margin-top: 10pt; color: #555; font-size: 7.5pt; }
)";

// Meant for plain values, once, at the point where they enter the markup; escaping finished markup
// would show its tags as text.
std::string Esc(const std::string& text) {
    return HtmlEscape(text);
}

// "2024-03-15 12:00:00" in UTC.
std::string UtcText(std::int64_t us) {
    // Integer division rounds toward zero, so a time before 1970 with a fraction of a second is
    // moved down by one: -1 µs gives second -1, not 0, while -1000000 µs gives -1 without the
    // correction.
    const std::time_t t = static_cast<std::time_t>(us / 1'000'000 - (us % 1'000'000 < 0));
    std::tm tm{};
    if (!platform::UtcCalendar(t, tm)) return "unknown";
    return common::DateTimeText(tm);
}

// The date over the time of day, each kept whole.
std::string WhenText(std::int64_t us) {
    const std::string text = UtcText(us);
    const std::size_t blank = text.find(' ');
    // "unknown", from a failed conversion, has no blank and stays on one line.
    if (blank == std::string::npos) return Esc(text);
    // The halves are escaped separately so that the break between them stays markup. Callers
    // insert the result as it is.
    return Esc(text.substr(0, blank)) + "<br>" + Esc(text.substr(blank + 1));
}

std::string FolderOf(const std::string& path) {
    // The separator stays on the folder: "a/b.mp4" gives "a/", and a bare name gives an empty
    // text.
    const std::size_t cut = path.find_last_of(platform::kPathSeparators);
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string SizeCell(std::int64_t bytes) {
    return "<td class=\"num\">" + Esc(common::CliSize(bytes)) + "</td>";
}

// Keeps the order of the recordings, since the issues looked up with these paths are read back by
// the same index.
std::vector<std::string> Paths(const HandoverFacts& facts) {
    std::vector<std::string> paths;
    for (const HandoverRecording& r : facts.recordings) paths.push_back(r.path);
    return paths;
}

// Joined, in whole or in part: what the run appended of it (or, before the run's records,
// nothing known to the contrary).
std::vector<bool> Joined(const HandoverFacts& facts) {
    const common::IssuesByRecording problems = common::IssuesOf(facts.outcome, Paths(facts), false);
    // The run's records are matched by position, so they are used only when there is one for each
    // recording. Otherwise nothing is indexed and every entry comes out false.
    const bool haveRecords = facts.outcome.recordings.size() == facts.recordings.size();
    std::vector<bool> joined;
    for (std::size_t i = 0; i < facts.recordings.size(); ++i) {
        const bool appended = haveRecords && facts.outcome.recordings[i].appended > 0;
        // Appended bytes alone are not enough: a recording with a problem counts only if that
        // problem is StillGrowing, where the part present at the time was joined.
        joined.push_back(appended && (!problems[i] || problems[i]->problem ==
                                                          common::RecordingProblem::StillGrowing));
    }
    return joined;
}

std::string GapText(const std::optional<double>& gap) {
    if (!gap) return "unknown";
    // Seconds become whole microseconds, positive for a gap and negative for an overlap: -2.5
    // becomes -2500000. The overlap test negates it, so SpanText gets the positive length 2500000.
    // Distances smaller than kTimelineSlackUs in either direction read "none".
    const auto us = static_cast<std::int64_t>(*gap * 1e6);
    if (us >= kTimelineSlackUs) return "gap " + SpanText(us);
    if (-us >= kTimelineSlackUs) return "overlap " + SpanText(-us);
    return "none";
}

// Expects `fates` to hold one entry for each recording, in the same order, as RecordingFates
// returns it.
std::vector<TimelineRecording> TimelineOf(const HandoverFacts& facts,
                                          const std::vector<std::string>& fates) {
    const std::vector<bool> joined = Joined(facts);
    std::vector<TimelineRecording> timeline;
    for (std::size_t i = 0; i < facts.recordings.size(); ++i) {
        const HandoverRecording& r = facts.recordings[i];
        TimelineRecording t;
        t.name = platform::NamePart(r.path);
        // A recording without times keeps the default start and length but still gets its entry,
        // so it is not dropped from the timeline.
        if (r.times) {
            t.startUs = r.times->startUs;
            t.durationMs = r.times->durationMs;
        }
        // The same test as in the recordings table, so the chart and the table agree on what was
        // joined.
        t.leftOut = !joined[i];
        t.reason = fates[i];
        timeline.push_back(std::move(t));
    }
    return timeline;
}

std::string AboutTable(const HandoverFacts& facts) {
    std::string html = "<table class=\"about\">\n";
    // Escapes both texts, so rows are given plain values, never markup.
    const auto row = [&](const std::string& what, const std::string& value) {
        html += "<tr><th>" + Esc(what) + "</th><td>" + Esc(value) + "</td></tr>\n";
    };
    // The written path is preferred because the join may have been kept under another name; the
    // destination stands in when no file was written.
    row("Joined file",
        facts.outcome.writtenPath.empty() ? facts.outcome.destPath : facts.outcome.writtenPath);
    row("Made by", facts.program + " " + facts.version);
    row("Run", UtcText(facts.startedUs) + " to " + UtcText(facts.endedUs) + " UTC");
    row("Computer", (facts.machine.empty() ? std::string("unknown") : facts.machine) + " (" +
                        facts.system + ")");
    return html + "</table>\n";
}

std::string RecordingsTable(const HandoverFacts& facts, const std::vector<std::string>& fates) {
    const std::vector<bool> joined = Joined(facts);
    // Widths in percent; with checksums the table gives them a column of their own.
    const std::vector<int> widths = facts.hashed
                                        ? std::vector<int>{3, 8, 18, 10, 10, 7, 8, 9, 12, 15}
                                        : std::vector<int>{3, 9, 24, 11, 11, 8, 8, 10, 16};
    std::string html = "<table class=\"recordings\">\n<colgroup>";
    // One width for each column, 9 or 10 with checksums, and each set adds up to 100. A column
    // added or removed must change both width lists, the header and the row cells together,
    // because the fixed table layout sizes the columns from these.
    for (const int w : widths) html += "<col style=\"width:" + std::to_string(w) + "%\">";
    html +=
        "</colgroup>\n<thead><tr><th class=\"num\">#</th><th>Camera</th><th>Recording</th>"
        "<th>Start (UTC)</th><th>End (UTC)</th><th class=\"num\">Length</th>"
        "<th class=\"num\">Size</th><th>Gap to previous</th><th>What happened</th>";
    if (facts.hashed) html += "<th>SHA-256</th>";
    html += "</tr></thead>\n<tbody>\n";
    // Times of the last joined recording, not of the row above: with recordings 1 and 3 joined and
    // 2 left out, row 2 shows a dash and row 3 is measured from recording 1.
    std::optional<RecordingTimes> previous;
    // Kept apart from `previous`, which is also empty when the last joined recording had no times.
    // That case must read "unknown", while the first joined recording shows a dash.
    bool first = true;
    for (std::size_t i = 0; i < facts.recordings.size(); ++i) {
        const HandoverRecording& r = facts.recordings[i];
        const std::string name = platform::NamePart(r.path);
        const std::string camera = CameraOfName(name);
        // Plain values beside flags: GCC 12 takes copied optionals for uninitialized.
        const bool haveStart = r.times && r.times->startUs;
        const bool haveLength = r.times && r.times->durationMs;
        const std::int64_t start = haveStart ? *r.times->startUs : 0;
        // Widened before multiplying: one hour is 3600000 ms, and its 3600000000 µs would not fit
        // in a signed 32-bit integer.
        const std::int64_t lengthUs = haveLength ? std::int64_t{*r.times->durationMs} * 1000 : 0;
        std::string gap = "\xE2\x80\x94";  // an em dash: nothing before it, or not joined
        if (joined[i]) {
            if (!first)
                gap = GapText(previous && r.times ? GapSeconds(*previous, *r.times) : std::nullopt);
            // Assigned even when this recording has no times, so the next gap reads "unknown"
            // instead of being measured across it.
            previous = r.times;
            first = false;
        }
        html += "<tr class=\"recording\"><td class=\"num\">" + std::to_string(i + 1) + "</td>";
        html += "<td>" + Esc(camera.empty() ? "\xE2\x80\x94" : camera) + "</td>";
        html += "<td class=\"name\">" + Esc(name) + "<div class=\"folder\">" +
                Esc(FolderOf(r.path)) + "</div></td>";
        // WhenText has already escaped its text. The end, in the next cell, needs both start and
        // length; either one missing makes it "unknown".
        html += "<td class=\"when\">" + (haveStart ? WhenText(start) : "unknown") + "</td>";
        html += "<td class=\"when\">" +
                (haveStart && haveLength ? WhenText(start + lengthUs) : "unknown") + "</td>";
        html += "<td class=\"num\">" + (haveLength ? Esc(SpanText(lengthUs)) : "?") + "</td>";
        html += SizeCell(r.size);
        html += "<td>" + Esc(gap) + "</td>";
        html += "<td class=\"fate\">" + Esc(fates[i]) + "</td>";
        // A recording without a checksum still gets its cell, so that each row has as many cells
        // as the header.
        if (facts.hashed)
            html += "<td class=\"hash\">" +
                    (r.sha256 ? Esc(*r.sha256) : std::string("not read in full")) + "</td>";
        html += "</tr>\n";
    }
    return html + "</tbody>\n</table>\n";
}

std::string FilesTable(const HandoverFacts& facts) {
    // Without files there is a sentence in place of an empty table.
    if (facts.files.empty()) return "<p>The run left no file.</p>\n";
    std::string html =
        "<table class=\"files\">\n<colgroup><col style=\"width:18%\">"
        "<col style=\"width:42%\"><col style=\"width:12%\">"
        "<col style=\"width:28%\"></colgroup>\n"
        "<thead><tr><th>What</th><th>File</th><th class=\"num\">Size</th>"
        "<th>SHA-256</th></tr></thead>\n<tbody>\n";
    for (const HandoverFile& f : facts.files) {
        html += "<tr class=\"file\"><td>" + Esc(f.what) + "</td><td class=\"name\">" +
                Esc(platform::NamePart(f.path)) + "<div class=\"folder\">" + Esc(FolderOf(f.path)) +
                "</div></td>";
        // The exact byte count stands under the CliSize text, so the file can be compared to the
        // byte.
        html += "<td class=\"num\">" + Esc(common::CliSize(f.size)) + "<div class=\"folder\">" +
                std::to_string(f.size) + " bytes</div></td>";
        html += "<td class=\"hash\">" +
                (f.sha256.empty() ? std::string("not computed") : Esc(f.sha256)) + "</td></tr>\n";
    }
    return html + "</tbody>\n</table>\n";
}

}  // namespace

std::string HandoverReportPath(const std::string& joinedPath) {
    std::string base = joinedPath;
    // The comparison is case-sensitive and needs something before the ending: "A.mp4" gives "A
    // (report).html", "A.MP4" gives "A.MP4 (report).html", and a file named just ".mp4" keeps its
    // name whole.
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".mp4") == 0)
        base.resize(base.size() - 4);
    return base + " (report).html";
}

std::int64_t HandoverClockUs() {
    // The system clock can be set while a run is going on, so the difference of two readings is
    // not a reliable duration.
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::vector<std::string> RecordingFates(const HandoverFacts& facts) {
    const std::vector<std::string> paths = Paths(facts);
    const common::IssuesByRecording problems = common::IssuesOf(facts.outcome, paths, false);
    const common::IssuesByRecording notes = common::IssuesOf(facts.outcome, paths, true);
    const std::vector<bool> joined = Joined(facts);
    std::vector<std::string> fates;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        std::string fate;
        // Problems come first: a recording that was still growing also counts as joined, and would
        // otherwise be told as "joined in full".
        if (problems[i]) {
            fate = common::CliIssueText(*problems[i]);
        } else if (joined[i]) {
            fate = "joined in full";
        } else if (!facts.recordings[i].leftOutBefore.empty()) {
            // The reason known before the run is used only when the run itself reported no problem
            // and joined nothing of the recording.
            fate = facts.recordings[i].leftOutBefore;
        } else {
            fate = "not joined";
        }
        // A note is added to whichever fate was chosen and does not replace it, as in "joined in
        // full; " followed by the note.
        if (notes[i]) fate += "; " + common::CliIssueText(*notes[i]);
        fates.push_back(std::move(fate));
    }
    return fates;
}

std::string HandoverHtml(const HandoverFacts& facts) {
    // Worked out once and passed to both the timeline and the table, so their wording cannot
    // differ.
    const std::vector<std::string> fates = RecordingFates(facts);
    const std::string joinedName = platform::NamePart(
        facts.outcome.writtenPath.empty() ? facts.outcome.destPath : facts.outcome.writtenPath);
    // Both conditions are needed: a complete join with a known path. Anything else gives the
    // outcome box its "trouble" colour.
    const bool whole = facts.outcome.writtenComplete && !facts.outcome.writtenPath.empty();
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    // Opened by people who did not make it: nothing in it may run, load or be sent anywhere.
    html +=
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
        "script-src 'none'; style-src 'unsafe-inline'; img-src 'none'; base-uri 'none'; "
        "form-action 'none'\">\n";
    html += "<meta name=\"referrer\" content=\"no-referrer\">\n";
    html += "<title>Hand-over report: " + Esc(joinedName) + "</title>\n";
    // The sheet is inline so the page needs no second file. The policy's style-src 'unsafe-inline'
    // is what lets it and the column width attributes take effect; a stricter value would leave
    // the page unstyled.
    html += "<style>" + std::string(kStyle) + "</style>\n</head>\n<body>\n";
    html += "<h1>Hand-over report: " + Esc(joinedName) + "</h1>\n";
    // The outcome style keeps line breaks (white-space: pre-wrap), so a text of several lines
    // needs no break tags.
    html += std::string("<p class=\"outcome") + (whole ? "" : " trouble") + "\">" +
            Esc(facts.outcomeText) + "</p>\n";
    html += AboutTable(facts);
    html += "<h2>Timeline</h2>\n" + TimelineSvg(TimelineOf(facts, fates));
    html += "<h2>Recordings, in join order</h2>\n" + RecordingsTable(facts, fates);
    html += "<h2>Files written</h2>\n" + FilesTable(facts);
    html += "<footer>Times are in UTC. Sizes in decimal units (1 MB = 1 000 000 bytes).";
    // The checksum sentence appears under the same flag as the table's SHA-256 column.
    if (facts.hashed)
        html +=
            " A SHA-256 is given for each recording the run read whole, and for the files "
            "it wrote; compare them with any SHA-256 tool.";
    html += "</footer>\n</body>\n</html>\n";
    return html;
}

}  // namespace corvane::engine
