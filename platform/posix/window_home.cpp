/*
 * Returns the root of drive slot 0 as the home folder.
 */
#include "platform/window_home.h"

#include "platform/drives.h"

namespace corvane::platform {

std::string WindowHomeFolder(const Drives& drives) {
    return drives.Slot(0).root;
}

}  // namespace corvane::platform
