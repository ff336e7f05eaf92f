#pragma once
// The timeline of the listed recordings as an inline SVG picture for a printed page: one lane
// per camera, a bar per recording, gaps hatched and labelled with their length, overlaps
// marked, and the recordings left out named apart with their reason. Every text in it is
// escaped; it refers to nothing outside itself.
#include <string>
#include <vector>

#include "engine/timeline.h"

namespace corvane::engine {

std::string TimelineSvg(const std::vector<TimelineRecording>& recordings);

// "12:04:10" (UTC) of a moment, with the date before it when `withDate`.
std::string UtcClockText(std::int64_t us, bool withDate);

}  // namespace corvane::engine
