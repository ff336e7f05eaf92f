#pragma once
// When a recording starts and how long it lasts, as the playback library tells it, and the gap
// between two recordings joined one after the other. Shared by the window's list and the
// command line's reports.
#include <cstdint>
#include <optional>
#include <string>

#include "playback/playback.h"

namespace corvane::engine {

struct RecordingTimes {
    std::optional<PlaybackInfo> info;         // when the library told
    std::optional<std::int64_t> startUs;      // wall-clock start from the header, µs since 1970
    std::optional<std::uint32_t> durationMs;  // from its clocks
};

// Opens `path` briefly on PlayPort and releases the port again. Empty when the library cannot
// open it as a recording. Only while no run holds the port.
std::optional<RecordingTimes> ReadRecordingTimes(const std::string& path);
// The same for the recording open on PlayPort now.
RecordingTimes OpenRecordingTimes();

// Seconds from the end of `before` to the start of `after`: positive a gap, negative an
// overlap. Unknown when the start or the duration of `before`, or the start of `after`, is.
std::optional<double> GapSeconds(const RecordingTimes& before, const RecordingTimes& after);

}  // namespace corvane::engine
