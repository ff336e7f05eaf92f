/*
 * Breaks a time into local-zone calendar fields.
 */
#include "platform/calendar_time.h"

namespace corvane::platform {

bool ToLocalCalendar(std::time_t t, std::tm& out) {
    // Null comes back when the year overflows tm_year.
    return localtime_r(&t, &out) != nullptr;
}

}  // namespace corvane::platform
