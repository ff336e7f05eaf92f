#pragma once
// State shared between the window, the worker and the library's callbacks.
#include <atomic>
#include <cstdint>

namespace corvane::engine {

constexpr std::int32_t PlayPort = 0;
constexpr std::uint32_t WM_FILE_END = 0x0422;  // first user message 0x0400 plus 34
constexpr std::int32_t CopyChunk = 102400;

// The listed total, kept by the window on the UI thread; read by the run's preparation.
extern std::int64_t TotalSize;
// Set by Cancel on the UI thread, cleared by the start command; read by the worker.
extern std::atomic<bool> CancelRequested;
// Cleared by the worker before a replay, set by the window on WM_FILE_END.
extern std::atomic<bool> FileEnded;

}  // namespace corvane::engine
