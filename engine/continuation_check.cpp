#include "engine/continuation_check.h"

#include <array>
#include <cstdint>

#include "common/playback_binding.h"
#include "engine/shared_state.h"

namespace corvane::engine {

namespace {

// Installed only to hear the library's answer; no replay is started with it.
void IgnoreFrame(int32_t /*port*/, const PlaybackFrame* /*frame*/, uintptr_t /*user*/) {}

}  // namespace

std::vector<std::optional<bool>> ContinuesJoined(const std::vector<std::string>& paths,
                                                 const std::vector<bool>& taken) {
    const common::PlaybackApi& api = common::Playback();
    std::vector<std::optional<bool>> continues(paths.size());
    // value1, value2, value3 as the run passes them on; none before the first is joined.
    std::optional<std::array<std::uint32_t, 3>> carried;
    for (std::size_t i = 0; i < paths.size() && i < taken.size(); ++i) {
        if (!taken[i]) continue;
        const bool opened = common::PlayOpen(PlayPort, paths[i]) != 0;
        if (!carried) {
            // The first: what it starts the timeline with, or none (0, 0, 0) without one.
            std::array<std::uint32_t, 3> values{};
            if (!opened || api.GetContinuation(PlayPort, &values[0], &values[1], &values[2]) == 0)
                values = {};
            carried = values;
        } else {
            const std::array<std::uint32_t, 3>& v = *carried;
            continues[i] =
                opened && (api.SetFrameCallback(PlayPort, 1, 0, v[1], v[0], v[2], IgnoreFrame, 0) &
                           0xFF) != 0;
        }
        common::PlayStopClose(PlayPort);
    }
    return continues;
}

}  // namespace corvane::engine
