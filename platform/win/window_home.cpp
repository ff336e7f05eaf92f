/*
 * Gives the user's profile folder and ignores the drive table.
 */
#include "platform/window_home.h"

#include "platform/path_rules.h"

namespace corvane::platform {

std::string WindowHomeFolder(const Drives&) {
    return HomeFolder();
}

}  // namespace corvane::platform
