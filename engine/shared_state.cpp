#include "engine/shared_state.h"

namespace corvane::engine {

std::int64_t TotalSize = 0;
std::atomic<bool> CancelRequested{false};
std::atomic<bool> FileEnded{false};

}  // namespace corvane::engine
