#pragma once
// Whether the program can show its window at all.

#include "platform/platform_api.h"

namespace corvane::platform {

// X11 and Wayland need a display server to connect to; Windows always has its desktop.
CORVANE_PLATFORM_API bool HasDisplay();

}  // namespace corvane::platform
