/*
 * Scales a byte count by 1024 at most twice, then appends the unit.
 */
#include "common/size_text.h"

namespace corvane::common {

std::string FormatSize(std::int64_t bytes) {
    std::int64_t value = bytes;
    const char* unit = "Byte";
    // 51200 gives "51200Byte", 51201 gives "50Kb".
    if (value > 51200) {
        value /= 1024;
        unit = "Kb";
        if (value > 2048) {
            value /= 1024;
            unit = "Mb";
        }
    }
    return std::to_string(value) + unit;
}

}  // namespace corvane::common
