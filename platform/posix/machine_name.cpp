/*
 * Reads the host name and the kernel's name and release through POSIX calls.
 */
#include "platform/machine_name.h"

#include <sys/utsname.h>
#include <unistd.h>

namespace corvane::platform {

std::string MachineName() {
    char name[256] = {};
    // The spared last byte stays zero, so a truncated name still ends.
    if (gethostname(name, sizeof name - 1) != 0) return std::string();
    return name;
}

std::string SystemName() {
    utsname system{};
    if (uname(&system) != 0) return "POSIX";
    return std::string(system.sysname) + " " + system.release;
}

}  // namespace corvane::platform
