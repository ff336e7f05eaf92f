/*
 * Builds the picture as one string, from top to bottom: axis, lanes, legend, then the list of
 * recordings drawn apart. One Scale serves the axis and every lane, so a tick and a bar at the
 * same moment share an x. Text and Rect escape the words they are given, so the helpers above them
 * pass names and reasons raw; escaping earlier would do it twice. Elements carry only class names,
 * and their look is left to the page's styles.
 */
#include "engine/timeline_svg.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "engine/html_text.h"
#include "platform/utc_time.h"

namespace corvane::engine {

namespace {

// The picture's own units: its width is the page's, whatever the paper.
constexpr double kWidth = 1000;
// The space left of the plot holds the lane names, which start at x 8.
constexpr double kPlotLeft = 140;
constexpr double kPlotRight = 985;
constexpr double kAxisY = 28;
constexpr double kFirstLaneY = 48;
constexpr double kLaneHeight = 52;
constexpr double kBarHeight = 18;
constexpr double kLineHeight = 17;

std::string Num(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

// Maps a time to an x inside the plot: `fromUs` lands on 140, `toUs` on 985, the middle on 562.5.
// An empty range puts everything at the left edge instead of dividing by zero.
struct Scale {
    std::int64_t fromUs;
    std::int64_t toUs;
    double X(std::int64_t us) const {
        const double share =
            toUs > fromUs ? static_cast<double>(us - fromUs) / static_cast<double>(toUs - fromUs)
                          : 0.0;
        return kPlotLeft + share * (kPlotRight - kPlotLeft);
    }
};

// `y` is the text's baseline. Only `text` is escaped; `cls` and `anchor` go in as they are, so
// pass fixed words.
std::string Text(double x, double y, const std::string& text, const char* cls,
                 const char* anchor = "start") {
    return "<text x=\"" + Num(x) + "\" y=\"" + Num(y) + "\" class=\"" + cls + "\" text-anchor=\"" +
           anchor + "\">" + HtmlEscape(text) + "</text>\n";
}

std::string Rect(double x, double y, double w, double h, const char* cls,
                 const std::string& title = std::string()) {
    // At least 2 units wide, so a recording of unknown duration or a very short one still shows.
    std::string svg = "<rect x=\"" + Num(x) + "\" y=\"" + Num(y) + "\" width=\"" +
                      Num(std::max(w, 2.0)) + "\" height=\"" + Num(h) + "\" class=\"" + cls + "\"";
    if (title.empty()) return svg + "/>\n";
    // A title inside the rectangle is what SVG viewers show as its tooltip.
    return svg + "><title>" + HtmlEscape(title) + "</title></rect>\n";
}

std::string Axis(const Scale& scale, double bottom) {
    // Ticks on whole steps of UTC time.
    const AxisTicks axis = TicksBetween(scale.fromUs, scale.toUs, 8);
    std::string svg;
    for (const std::int64_t tick : axis.atUs) {
        const double x = scale.X(tick);
        svg += "<line x1=\"" + Num(x) + "\" y1=\"" + Num(kAxisY) + "\" x2=\"" + Num(x) +
               "\" y2=\"" + Num(bottom) + "\" class=\"tick\"/>\n";
        svg += Text(x, kAxisY - 6, UtcClockText(tick, axis.withDate), "axis", "middle");
    }
    return svg;
}

// Draws one lane whose upper edge is `top`. SVG paints in document order, so left-out bars lie
// over joined ones, and the gap and overlap marks over both.
std::string LaneSvg(const std::vector<TimelineRecording>& recordings, const TimelineLane& lane,
                    const Scale& scale, double top) {
    std::string svg;
    // Centres the bars in the lane: the first lane starts at 48, so its bars run from 65 to 83.
    const double barY = top + (kLaneHeight - kBarHeight) / 2;
    svg += Text(8, barY + kBarHeight - 4,
                ShortenText(lane.camera.empty() ? "(no camera)" : lane.camera, 16), "lane");
    svg += "<line x1=\"" + Num(kPlotLeft) + "\" y1=\"" + Num(top + kLaneHeight) + "\" x2=\"" +
           Num(kPlotRight) + "\" y2=\"" + Num(top + kLaneHeight) + "\" class=\"rule\"/>\n";
    for (const TimelineBar& bar : lane.bars) {
        const double x = scale.X(bar.span.fromUs);
        svg += Rect(x, barY, scale.X(bar.span.toUs) - x, kBarHeight, "bar",
                    recordings[bar.recording].name);
    }
    for (const TimelineBar& bar : lane.leftOut) {
        const double x = scale.X(bar.span.fromUs);
        // 12 units high against 18, so a joined bar at the same time stays visible above and below
        // it.
        svg += Rect(x, barY + 3, scale.X(bar.span.toUs) - x, kBarHeight - 6, "out",
                    recordings[bar.recording].name + ": " + recordings[bar.recording].reason);
    }
    // Labels take turns above and below the bars, so neighbours do not run into each other.
    int label = 0;
    const auto mark = [&](const TimelineSpan& span, const char* cls, const std::string& words) {
        const double x = scale.X(span.fromUs);
        const double w = scale.X(span.toUs) - x;
        svg += Rect(x, barY - 2, w, kBarHeight + 4, cls);
        // The centre is held between 180 and 945, giving a label for a mark at the edge some room
        // on both sides.
        const double mid = std::clamp(x + w / 2, kPlotLeft + 40, kPlotRight - 40);
        // The counter runs on from gaps to overlaps, so the first overlap takes the turn after the
        // last gap. Even turns go above, odd ones below.
        const double y = label++ % 2 == 0 ? barY - 5 : barY + kBarHeight + 13;
        svg += Text(mid, y, words, cls, "middle");
    };
    for (const TimelineSpan& gap : lane.gaps) mark(gap, "gap", "gap " + SpanText(gap.LengthUs()));
    for (const TimelineSpan& overlap : lane.overlaps)
        mark(overlap, "overlap", "overlap " + SpanText(overlap.LengthUs()));
    return svg;
}

std::string Legend(double y) {
    std::string svg;
    double x = kPlotLeft;
    const auto item = [&](const char* cls, const char* words) {
        svg += Rect(x, y - 11, 22, 12, cls);
        svg += Text(x + 28, y, words, "legend");
        // No font is measured here: 7 units a character is an estimate, so "overlap" moves the
        // next item on by 40 + 49 = 89 units.
        x += 40 + 7.0 * static_cast<double>(std::char_traits<char>::length(words));
    };
    item("bar", "recording joined");
    item("gap", "gap (nothing recorded)");
    item("overlap", "overlap");
    item("out", "left out");
    return svg;
}

}  // namespace

std::string UtcClockText(std::int64_t us, bool withDate) {
    // Rounds down for moments before 1970 too: half a second before it is second -1, shown as
    // 23:59:59, where plain division would give 0.
    const std::time_t t = static_cast<std::time_t>(us / 1'000'000 - (us % 1'000'000 < 0));
    std::tm tm{};
    if (!platform::UtcCalendar(t, tm)) return "?";
    char text[40];
    if (withDate) {
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", tm.tm_year + 1900,
                      tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min);
    } else {
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    }
    return text;
}

std::string TimelineSvg(const std::vector<TimelineRecording>& recordings) {
    const Timeline timeline = LayOutTimeline(recordings);
    // A little room either side, so the first and last bars do not sit on the frame.
    const std::int64_t extent = std::max<std::int64_t>(timeline.extent.LengthUs(), 1'000'000);
    // One fiftieth of the extent on each side, so an hour gets 72 s. The one-second minimum keeps
    // the range from being empty when all bars share a single moment.
    const Scale scale{timeline.extent.fromUs - extent / 50, timeline.extent.toUs + extent / 50};
    const double lanesBottom =
        kFirstLaneY + kLaneHeight * static_cast<double>(timeline.lanes.size());
    const double legendY = lanesBottom + 24;
    double apartY = legendY + 28;
    // The apart list takes one line more than its entries, for its heading. Two lanes and three
    // entries give lanes down to 152, the legend at 176, the heading at 204 and a height of 272.
    // This must match the steps the loop below takes.
    const double height =
        apartY +
        (timeline.apart.empty() ? 0 : kLineHeight * static_cast<double>(timeline.apart.size() + 1));

    std::string svg = "<svg viewBox=\"0 0 " + Num(kWidth) + " " + Num(height) +
                      "\" role=\"img\" aria-label=\"Timeline of the recordings\">\n";
    if (timeline.HasBars()) {
        svg += Axis(scale, lanesBottom);
        for (std::size_t i = 0; i < timeline.lanes.size(); ++i)
            svg += LaneSvg(recordings, timeline.lanes[i], scale,
                           kFirstLaneY + kLaneHeight * static_cast<double>(i));
        svg += Text(kPlotRight, legendY, "times in UTC", "legend", "end");
    } else {
        svg += Text(kPlotLeft, kFirstLaneY + 20, "No recording tells when it starts.", "lane");
    }
    svg += Legend(legendY);
    if (!timeline.apart.empty()) {
        svg += Text(8, apartY, "Drawn apart (left out, or no start time):", "lane");
        for (const std::size_t i : timeline.apart) {
            // Moved on before drawing, because the heading stands on the first line.
            apartY += kLineHeight;
            const TimelineRecording& r = recordings[i];
            // The run's own reason comes first, even when the start time is missing as well.
            const std::string why = r.leftOut ? r.reason : std::string("its start time is unknown");
            // Shortened before Text escapes it, so an escaped character cannot be cut in half.
            svg += Text(24, apartY,
                        ShortenText(r.name, 60) + " \xE2\x80\x94 " + ShortenText(why, 70), "apart");
        }
    }
    return svg + "</svg>\n";
}

}  // namespace corvane::engine
