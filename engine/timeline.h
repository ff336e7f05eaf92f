#pragma once
// The listed recordings laid out on a time axis: one lane per camera, each recording a bar
// from its start to its end, the gaps and overlaps between a camera's bars, and the files
// drawn apart (left out, or without a start time). Shared by the window's timeline and the
// hand-over report's picture, so the two never tell a different story.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::engine {

// A gap or an overlap shorter than this is taken as recordings that follow each other: a
// recording's own clock ends one frame before the next one's start.
inline constexpr std::int64_t kTimelineSlackUs = 1'000'000;

struct TimelineRecording {
    std::string name;  // the file's name, without its folder
    std::optional<std::int64_t> startUs;
    std::optional<std::uint32_t> durationMs;
    bool leftOut = false;  // the run leaves it out
    std::string reason;    // why, in the program's words
};

struct TimelineSpan {
    std::int64_t fromUs = 0;
    std::int64_t toUs = 0;
    std::int64_t LengthUs() const { return toUs - fromUs; }
};

struct TimelineBar {
    std::size_t recording = 0;  // index into the laid-out list
    TimelineSpan span;
};

struct TimelineLane {
    std::string camera;                  // empty for names that tell no camera
    std::vector<TimelineBar> bars;       // joined recordings, in time order
    std::vector<TimelineBar> leftOut;    // left-out recordings with a time, drawn dashed
    std::vector<TimelineSpan> gaps;      // no recording of the camera covers them
    std::vector<TimelineSpan> overlaps;  // two of its recordings cover them
};

struct Timeline {
    std::vector<TimelineLane> lanes;  // in order of their cameras' first appearance
    // Left out, or with no start time: drawn apart, with their reason. In list order.
    std::vector<std::size_t> apart;
    TimelineSpan extent;  // from the first start to the last end of every bar; 0..0 for none
    bool HasBars() const { return extent.toUs > extent.fromUs; }
};

// The camera a recorder's file name tells: what comes before "_YYYYMMDD_HHMMSS" (the start
// time the recorder writes into each name), e.g. "CAM01" of "CAM01_20240315_120000.mp4";
// empty when the name holds no such time.
std::string CameraOfName(const std::string& name);

Timeline LayOutTimeline(const std::vector<TimelineRecording>& recordings);

// A step for the time axis's ticks: a round number of seconds (1 s, 5 s, … 1 h, … 1 week)
// that puts at most `ticks` of them across `extentUs`.
std::int64_t TickStepUs(std::int64_t extentUs, int ticks);

// The time axis's ticks from `fromUs` to `toUs` (both ends included) on whole steps of
// TickStepUs, and whether their labels need the date (a span of a day or more).
struct AxisTicks {
    std::vector<std::int64_t> atUs;
    bool withDate = false;
};
AxisTicks TicksBetween(std::int64_t fromUs, std::int64_t toUs, int ticks);

// A length as a person reads it: "0.4 s", "12 s", "6 min 2 s", "2 h 05 min", "3 d 4 h".
std::string SpanText(std::int64_t us);

}  // namespace corvane::engine
