/*
 * Formats the fields of a tm as they stand, with no time zone conversion.
 */
#include "common/date_text.h"

#include <cstdio>

namespace corvane::common {

std::string DateTimeText(const std::tm& tm) {
    char text[64];
    // tm_year counts from 1900 and tm_mon from zero: 124 and 2 print as "2024-03".
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

}  // namespace corvane::common
