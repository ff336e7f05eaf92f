/*
 * Converts to local time through localtime_s, where 0 means success.
 */
#include "platform/calendar_time.h"

namespace corvane::platform {

bool ToLocalCalendar(std::time_t t, std::tm& out) {
    return localtime_s(&out, &t) == 0;
}

}  // namespace corvane::platform
