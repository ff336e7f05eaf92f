/*
 * Sends the program's playback calls through a table of function pointers, reached by one atomic
 * pointer that starts at the real library's table. The Play functions load that pointer anew on
 * each call. Control comes back through FileRefDone, an index callback that sets its port's flag
 * in IndexBuilt; nothing here clears the flag.
 */
#include "common/playback_binding.h"

namespace corvane::common {

namespace {

// Filled by position, so the order must follow PlaybackApi's fields: Stop and CloseFile have the
// same type, and swapping them would still compile.
const PlaybackApi kRealApi{
    Playback_OpenFile,
    Playback_Stop,
    Playback_CloseFile,
    Playback_GetHeaderLength,
    Playback_SetIndexCallback,
    Playback_GetContinuation,
    Playback_SetFrameCallback,
    Playback_SetEndMessage,
    Playback_Play,
    Playback_GetReplayPosition,
    Playback_GetInfo,
    Playback_GetOpenResult,
    Playback_GetHeaderInfo,
};

// Read by worker and library threads; atomic so a test swapping tables between runs is clean.
std::atomic<const PlaybackApi*> currentApi{&kRealApi};

}  // namespace

std::array<std::atomic<bool>, PLAYBACK_PORTS> IndexBuilt{};

const PlaybackApi& RealPlaybackApi() {
    return kRealApi;
}

const PlaybackApi& Playback() {
    return *currentApi.load(std::memory_order_acquire);
}

void SetPlaybackApi(const PlaybackApi* api) {
    // The release pairs with the acquire in Playback(), so a thread that sees the new pointer also
    // sees the table's contents.
    currentApi.store(api != nullptr ? api : &kRealApi, std::memory_order_release);
}

int32_t PlayOpen(int32_t port, const std::string& path) {
    return Playback().OpenFile(port, path.c_str());
}

void PlayStopClose(int32_t port) {
    // Loaded once, so stop and close reach the same table.
    const PlaybackApi& api = Playback();
    api.Stop(port);
    api.CloseFile(port);
}

void PlaySetFileRef(int32_t port, PlaybackIndexCallback callback, uintptr_t user) {
    Playback().SetIndexCallback(port, callback, user);
}

int32_t PlayHeadLength(int32_t /*port*/) {
    return Playback().GetHeaderLength();
}

void FileRefDone(int32_t port, uintptr_t /*user*/) {
    if (port >= 0 && port < PLAYBACK_PORTS) {
        IndexBuilt[static_cast<std::size_t>(port)].store(true);
    }
}

}  // namespace corvane::common
