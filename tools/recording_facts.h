#pragma once
// What corvane-join tells about each recording before or after a run: whether the run would
// take it, when it starts, how long it lasts, what stream it holds, and the names the reports
// give to problems and outcomes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/run_outcome.h"
#include "engine/recording_times.h"
#include "playback/playback.h"

namespace corvane::tools {

// Its start, duration and stream (engine::RecordingTimes) where the library told them.
struct RecordingFacts : engine::RecordingTimes {
    std::string path;
    // Why the run would leave it out (engine::CheckListedFiles, the run's own checks); none
    // when the run joins it. `detail` is the problem's detail (the system's reason).
    std::optional<common::RecordingProblem> problem;
    std::string detail;
    // What to tell of a recording that is joined (a header that disagrees with its stream).
    std::optional<common::RecordingIssue> note;
    // Whether the library takes it after what the run will have joined before it
    // (engine::ContinuesJoined); none for the first joined and for one left out before.
    std::optional<bool> continues;
};

// The verdict of engine::CheckListedFiles for each path, then engine::ContinuesJoined's: one
// the library would not take after what the run will have joined is left out (Refused), as
// the run leaves it out. Each file is opened briefly on port 0 of the library, in turn. Main
// thread only, and never while a run holds the port.
std::vector<RecordingFacts> ReadFacts(const std::vector<std::string>& paths);

// For each recording: the next recording's start minus this one's end, in seconds (positive
// a gap, negative an overlap). "Next" is the next one the run would take; unknown when either
// start or this duration is unknown, and for the last.
std::vector<std::optional<double>> GapsToNext(const std::vector<RecordingFacts>& facts);

// For each recording: whether it can continue what the run will have joined before it
// (RecordingFacts::continues); unknown for the first taken and for one left out before.
std::vector<std::optional<bool>> ContinuesPrevious(const std::vector<RecordingFacts>& facts);

// Microseconds since 1970 as ISO 8601 in UTC ("2024-03-15T12:00:00Z", with six decimals of
// the second when they are not all zero).
std::string IsoTimeUtc(std::int64_t us);

// The stream as a short text, e.g. "MPEG-2 320x240 25 fps, MPEG audio".
std::string StreamText(const PlaybackInfo& info);
// Frames per second: "25", "29.97"; empty when unknown.
std::string RateText(std::uint32_t num, std::uint32_t den);

// Stable identifiers for the JSON reports.
const char* ProblemId(common::RecordingProblem problem);
const char* StatusId(common::RunStatus status);
const char* RefusalId(common::StartRefusal refusal);

}  // namespace corvane::tools
