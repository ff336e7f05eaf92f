/*
 * Reports a display as present unconditionally, without asking the system.
 */
#include "platform/display.h"

namespace corvane::platform {

bool HasDisplay() {
    return true;
}

}  // namespace corvane::platform
