/*
 * Gives the POSIX answers about paths: one root separator, no drives, and a home folder taken from
 * HOME.
 */
#include "platform/path_rules.h"

#include <cstdlib>

#include "platform/paths.h"

namespace corvane::platform {

std::size_t RootLength(const std::string& path) {
    return !path.empty() && path.front() == kPathSeparator ? 1 : 0;
}

std::size_t KeptLeadingSeparators(const std::string&) {
    return 0;
}

std::string OnCurrentDrive(const std::string&, const std::string&) {
    return std::string();
}

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    // An unset HOME becomes empty text, since a std::string cannot be built from null.
    return home != nullptr ? home : "";
}

}  // namespace corvane::platform
