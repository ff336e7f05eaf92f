#pragma once
// State shared between the window, the worker and the library's callbacks.
#include <atomic>
#include <cstdint>

#include "platform/sleeper.h"

namespace corvane::engine {

constexpr std::int32_t PlayPort = 0;
constexpr std::uint32_t WM_FILE_END = 0x0422;  // first user message 0x0400 plus 34
constexpr std::int32_t CopyChunk = 102400;

// The listed total, kept by the window on the UI thread; read by the run's preparation.
extern std::int64_t TotalSize;
// Set by Cancel on the UI thread, cleared by the start command; read by the worker.
extern std::atomic<bool> CancelRequested;
// Cleared by the worker before a replay, set by the window on WM_FILE_END; the worker's wait
// for it ends as soon as it is set.
extern platform::WakeFlag FileEnded;
// Set with FileEnded when the end message says the replay stopped on a read error.
extern std::atomic<bool> FileEndedOnError;

// What the window does on WM_FILE_END: lparam 1 marks a replay cut short by a read error.
void OnFileEnd(std::intptr_t lparam);

}  // namespace corvane::engine
