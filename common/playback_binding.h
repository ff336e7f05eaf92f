#pragma once
// The program's side of the playback library: every library call goes through one table of
// function pointers, so tests can put a scripted library in place of the real one.
#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "playback/playback.h"

namespace corvane::common {

// The library's entry points, one pointer each.
struct PlaybackApi {
    int32_t (*OpenFile)(int32_t port, const char* path);
    int32_t (*Stop)(int32_t port);
    int32_t (*CloseFile)(int32_t port);
    int32_t (*GetHeaderLength)();
    int32_t (*SetIndexCallback)(int32_t port, PlaybackIndexCallback callback, uintptr_t user);
    int32_t (*GetContinuation)(int32_t port, uint32_t* value1, uint32_t* value2, uint32_t* value3);
    int32_t (*SetFrameCallback)(int32_t port, int32_t rewrite, int32_t paced, uint32_t value2,
                                uint32_t value1, uint32_t value3, PlaybackFrameCallback callback,
                                uintptr_t user);
    int32_t (*SetEndMessage)(int32_t port, uintptr_t window, uint32_t message);
    int32_t (*Play)(int32_t port, uintptr_t window);
    int32_t (*GetReplayPosition)(int32_t port, uint64_t* offset);
    int32_t (*GetInfo)(int32_t port, PlaybackInfo* info);
    int32_t (*GetOpenResult)(int32_t port, int32_t* systemError);
    int32_t (*GetHeaderInfo)(int32_t port, PlaybackInfo* info);
};

// The table that reaches the real shared library.
const PlaybackApi& RealPlaybackApi();
// The table in use; the real one unless a test installed another.
const PlaybackApi& Playback();
// Installs `api` (kept by pointer, so it must outlive its use); nullptr restores the real one.
// Only between runs: a replay in progress keeps calling through whichever table it started with.
void SetPlaybackApi(const PlaybackApi* api);

// Opens `path` on `port`; the library's result.
int32_t PlayOpen(int32_t port, const std::string& path);
// Releases the port: stop, then close, always as this pair.
void PlayStopClose(int32_t port);
// Registers the callback run once the open file's index is built.
void PlaySetFileRef(int32_t port, PlaybackIndexCallback callback, uintptr_t user);
// The library's header length; the port is not passed on, the library keeps one value.
int32_t PlayHeadLength(int32_t port);

// One flag per port, set by FileRefDone when that port's index is built.
extern std::array<std::atomic<bool>, PLAYBACK_PORTS> IndexBuilt;
// Index callback: marks `port`'s index as built (ports outside 0..15 are ignored).
void FileRefDone(int32_t port, uintptr_t user);

}  // namespace corvane::common
