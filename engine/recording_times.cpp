/*
 * Asks the playback library for a recording's start and duration and works out the time between
 * two recordings. Values the library doesn't give stay unset, and GapSeconds then gives no result
 * instead of a wrong one.
 */
#include "engine/recording_times.h"

#include "common/playback_binding.h"
#include "engine/shared_state.h"

namespace corvane::engine {

std::optional<RecordingTimes> ReadRecordingTimes(const std::string& path) {
    std::optional<RecordingTimes> times;
    if (common::PlayOpen(PlayPort, path) != 0) times = OpenRecordingTimes();
    // Released after a failed open too, as every open of the port is.
    common::PlayStopClose(PlayPort);
    return times;
}

RecordingTimes OpenRecordingTimes() {
    RecordingTimes times;
    PlaybackInfo info{};
    const common::PlaybackApi& api = common::Playback();
    if (api.GetInfo != nullptr && api.GetInfo(PlayPort, &info) != 0) {
        times.info = info;
        // Zero or less counts as not told, so it can't pass for a real start in 1970.
        if (info.startTimeUs > 0) times.startUs = info.startTimeUs;
        if (info.durationMs > 0) times.durationMs = info.durationMs;
    }
    return times;
}

std::optional<double> GapSeconds(const RecordingTimes& before, const RecordingTimes& after) {
    if (!before.startUs || !before.durationMs || !after.startUs) return std::nullopt;
    // Widened before the multiplication: in 32 bits the microseconds would wrap after about 71
    // minutes. A start at 1,000,000 µs and 2,000 ms end at 3,000,000; a next start at 2,500,000
    // gives -0.5, an overlap.
    const std::int64_t endUs =
        *before.startUs + static_cast<std::int64_t>(*before.durationMs) * 1000;
    return static_cast<double>(*after.startUs - endUs) / 1e6;
}

}  // namespace corvane::engine
