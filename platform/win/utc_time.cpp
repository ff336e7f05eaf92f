/*
 * Breaks a time into UTC calendar fields, false on failure.
 */
#include "platform/utc_time.h"

namespace corvane::platform {

bool UtcCalendar(std::time_t t, std::tm& out) {
    return gmtime_s(&out, &t) == 0;
}

}  // namespace corvane::platform
