#pragma once
// The folder the window's "~" and its default "_Backup_" hint stand for.
#include <string>

#include "platform/platform_api.h"

namespace corvane::platform {

class Drives;

// On Windows the user's profile folder, as on the command line and in the Add File dialog
// (drive slot 0 is drive C there); elsewhere drive slot 0, which is the home folder. Empty
// when unknown.
CORVANE_PLATFORM_API std::string WindowHomeFolder(const Drives& drives);

}  // namespace corvane::platform
