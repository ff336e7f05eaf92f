#pragma once
// Which computer the program runs on, for the reports that say where a run was made.
#include <string>

#include "platform/platform_api.h"

namespace corvane::platform {

// The computer's name as the system gives it (UTF-8); empty when it cannot be told.
CORVANE_PLATFORM_API std::string MachineName();
// The system's name: "Linux", "Windows".
CORVANE_PLATFORM_API std::string SystemName();

}  // namespace corvane::platform
