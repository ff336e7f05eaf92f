/*
 * Converts through gmtime_r, which fills the caller's struct instead of shared storage.
 */
#include "platform/utc_time.h"

namespace corvane::platform {

bool UtcCalendar(std::time_t t, std::tm& out) {
    return gmtime_r(&t, &out) != nullptr;
}

}  // namespace corvane::platform
