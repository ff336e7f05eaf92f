#pragma once
// A moment as a UTC calendar date and time, with each system's thread-safe call.
#include <ctime>

#include "platform/platform_api.h"

namespace corvane::platform {

// False when the system cannot express `t` as a date.
CORVANE_PLATFORM_API bool UtcCalendar(std::time_t t, std::tm& out);

}  // namespace corvane::platform
