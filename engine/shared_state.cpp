#include "engine/shared_state.h"

namespace corvane::engine {

std::int64_t TotalSize = 0;
std::atomic<bool> CancelRequested{false};
platform::WakeFlag FileEnded{false};
std::atomic<bool> FileEndedOnError{false};

void OnFileEnd(std::intptr_t lparam) {
    // Before FileEnded, so the worker sees the error once its wait ends.
    if (lparam != 0) FileEndedOnError.store(true);
    FileEnded = true;
}

}  // namespace corvane::engine
