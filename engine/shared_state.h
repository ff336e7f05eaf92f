#pragma once
// Constants of a merge run, and the signal the library's end message gives the worker.
#include <atomic>
#include <cstdint>

#include "platform/sleeper.h"

namespace corvane::engine {

constexpr std::int32_t PlayPort = 0;
constexpr std::uint32_t WM_FILE_END = 0x0422;  // first user message 0x0400 plus 34
constexpr std::int32_t CopyChunk = 102400;
// The pause after each chunk of the byte path and after each recording, unless the host asks
// for another.
constexpr int kSettleMs = 1000;
constexpr int kDefaultPauseMs = 50;

// What the window's WM_FILE_END handler sets and the worker waits on: cleared by the worker
// before a replay, set on the UI thread when the library's end message arrives.
struct FileEndSignal {
    // The worker's wait for it ends as soon as it is set.
    platform::WakeFlag ended{false};
    // Set with `ended` when the end message says the replay stopped on a read error.
    std::atomic<bool> onError{false};

    // What the window does on WM_FILE_END: lparam 1 marks a replay cut short by a read error.
    void Set(std::intptr_t lparam) {
        // Before `ended`, so the worker sees the error once its wait ends.
        if (lparam != 0) onError.store(true);
        ended = true;
    }
    void Clear() {
        ended = false;
        onError.store(false);
    }
};

}  // namespace corvane::engine
