/*
 * Sorts recordings into lanes by the camera in their names, derives gaps and overlaps from the
 * bars, and does the arithmetic for axis ticks and readable lengths. LayOutTimeline first places
 * every recording that has a start time, growing the common extent as it goes, and only then
 * compares the bars within each lane, since that needs them complete and sorted. Bars and the
 * apart list hold indexes, so the result is meaningful only beside the same, unchanged list of
 * recordings.
 */
#include "engine/timeline.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace corvane::engine {

namespace {

bool Digits(const std::string& text, std::size_t from, std::size_t count) {
    if (from + count > text.size()) return false;
    for (std::size_t i = from; i < from + count; ++i) {
        // The cast matters: isdigit is undefined for the negative values a plain char can hold.
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

// Finds the camera's lane or adds one at the end. The reference lasts only until another lane is
// added, which may move the vector's contents.
TimelineLane& LaneOf(Timeline& timeline, const std::string& camera) {
    for (TimelineLane& lane : timeline.lanes) {
        if (lane.camera == camera) return lane;
    }
    timeline.lanes.push_back({camera, {}, {}, {}, {}});
    return timeline.lanes.back();
}

// The gaps and overlaps between a lane's bars, in time order: the end reached so far is
// compared with each next start.
void FindGapsAndOverlaps(TimelineLane& lane) {
    // Equal starts are ordered by list index, so the result does not depend on how std::sort
    // treats ties.
    std::sort(lane.bars.begin(), lane.bars.end(), [](const TimelineBar& a, const TimelineBar& b) {
        return a.span.fromUs != b.span.fromUs ? a.span.fromUs < b.span.fromUs
                                              : a.recording < b.recording;
    });
    if (lane.bars.empty()) return;
    std::int64_t reached = lane.bars[0].span.toUs;
    for (std::size_t i = 1; i < lane.bars.size(); ++i) {
        const TimelineSpan& next = lane.bars[i].span;
        if (next.fromUs - reached >= kTimelineSlackUs) {
            lane.gaps.push_back({reached, next.fromUs});
        } else if (reached - next.fromUs >= kTimelineSlackUs) {
            // Ends at the earlier of the two ends, so a bar lying wholly inside another overlaps
            // for its own length only.
            lane.overlaps.push_back({next.fromUs, std::min(reached, next.toUs)});
        }
        // The furthest end counts, not the last bar's. With bars at 0-60 s, 10-20 s and 65-90 s,
        // the gap is 60-65 s, not 20-65 s.
        reached = std::max(reached, next.toUs);
    }
}

}  // namespace

std::string CameraOfName(const std::string& name) {
    // The last "_YYYYMMDD_HHMMSS" of the name marks where the camera's part ends.
    for (std::size_t at = name.size(); at-- > 0;) {
        if (name[at] != '_' || at == 0) continue;
        // Only digits are checked, not whether they make a real date. Searching from the end,
        // "A_20240101_000000_20240315_120000.mp4" gives "A_20240101_000000".
        if (Digits(name, at + 1, 8) && at + 9 < name.size() && name[at + 9] == '_' &&
            Digits(name, at + 10, 6))
            return name.substr(0, at);
    }
    return std::string();
}

Timeline LayOutTimeline(const std::vector<TimelineRecording>& recordings) {
    Timeline timeline;
    bool any = false;
    for (std::size_t i = 0; i < recordings.size(); ++i) {
        const TimelineRecording& r = recordings[i];
        const std::string camera = CameraOfName(r.name);
        // A left-out recording with a start time appears twice: in this list and in its lane's
        // `leftOut`.
        if (r.leftOut || !r.startUs) timeline.apart.push_back(i);
        if (!r.startUs) continue;
        // An unknown duration gives a bar of no length at the start time.
        const std::int64_t length = r.durationMs ? std::int64_t{*r.durationMs} * 1000 : 0;
        const TimelineBar bar{i, {*r.startUs, *r.startUs + length}};
        TimelineLane& lane = LaneOf(timeline, camera);
        (r.leftOut ? lane.leftOut : lane.bars).push_back(bar);
        // The first bar seeds the extent; the default 0 would otherwise remain as the earliest
        // start.
        if (!any) timeline.extent = bar.span;
        timeline.extent.fromUs = std::min(timeline.extent.fromUs, bar.span.fromUs);
        timeline.extent.toUs = std::max(timeline.extent.toUs, bar.span.toUs);
        any = true;
    }
    for (TimelineLane& lane : timeline.lanes) FindGapsAndOverlaps(lane);
    return timeline;
}

std::int64_t TickStepUs(std::int64_t extentUs, int ticks) {
    static const std::int64_t kSteps[] = {1,     2,     5,     10,    15,     30,    60,
                                          120,   300,   600,   900,   1800,   3600,  7200,
                                          10800, 21600, 43200, 86400, 172800, 604800};
    for (const std::int64_t step : kSteps) {
        // For one hour and 8 ticks, 300 s covers only 2400 s, so the step is 600 s.
        if (step * 1'000'000 * ticks >= extentUs) return step * 1'000'000;
    }
    return 604800LL * 1'000'000;
}

AxisTicks TicksBetween(std::int64_t fromUs, std::int64_t toUs, int ticks) {
    AxisTicks axis;
    if (toUs <= fromUs) return axis;
    const std::int64_t step = TickStepUs(toUs - fromUs, ticks);
    axis.withDate = toUs - fromUs >= 86'400'000'000LL;
    // Division drops the remainder, so a positive start is rounded down and may need one step
    // more: from 12:00:07 with a 5 s step, 12:00:05 becomes 12:00:10.
    std::int64_t tick = (fromUs / step) * step;
    if (tick < fromUs) tick += step;
    for (; tick <= toUs; tick += step) axis.atUs.push_back(tick);
    return axis;
}

std::string SpanText(std::int64_t us) {
    char text[48];
    // Rounded before the unit is chosen: 9.94 s gives "9.9 s", while 9.96 s makes 100 tenths and
    // falls through to "10 s".
    const std::int64_t tenths = (us + 50'000) / 100'000;
    if (tenths < 100) {
        std::snprintf(text, sizeof text, "%lld.%lld s", static_cast<long long>(tenths / 10),
                      static_cast<long long>(tenths % 10));
        return text;
    }
    // Rounding first also keeps "60 s" from appearing: 59.6 s becomes "1 min 0 s". Hours and days
    // then drop what is smaller than their second unit.
    const long long s = static_cast<long long>((us + 500'000) / 1'000'000);
    if (s < 60) {
        std::snprintf(text, sizeof text, "%lld s", s);
    } else if (s < 3600) {
        std::snprintf(text, sizeof text, "%lld min %lld s", s / 60, s % 60);
    } else if (s < 86400) {
        std::snprintf(text, sizeof text, "%lld h %02lld min", s / 3600, s % 3600 / 60);
    } else {
        std::snprintf(text, sizeof text, "%lld d %lld h", s / 86400, s % 86400 / 3600);
    }
    return text;
}

}  // namespace corvane::engine
