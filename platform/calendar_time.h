#pragma once
// Seconds since 1970 as the machine's local calendar time.
#include <ctime>

#include "platform/platform_api.h"

namespace corvane::platform {

// False when the system cannot convert `t` (out of its range).
CORVANE_PLATFORM_API bool ToLocalCalendar(std::time_t t, std::tm& out);

}  // namespace corvane::platform
