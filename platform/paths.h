#pragma once
// Path texts: one separator; the name part is what follows the last separator.
#include <string>

#include "platform/platform_api.h"

namespace corvane::platform {

#if defined(_WIN32)
constexpr char kPathSeparator = '\\';
constexpr const char* kNameBoundaries = "\\/:";  // a drive colon also ends the folder part
// Windows takes '/' for '\\' in a path.
constexpr const char* kPathSeparators = "\\/";
constexpr bool kDriveRoots = true;  // "C:\\" is a root
#else
constexpr char kPathSeparator = '/';
constexpr const char* kNameBoundaries = "/";  // "\\" and ":" are ordinary name characters here
constexpr const char* kPathSeparators = "/";
constexpr bool kDriveRoots = false;
#endif

// Whether `c` separates folders in a typed path.
constexpr bool IsPathSeparator(char c) {
    for (const char* s = kPathSeparators; *s != '\0'; ++s) {
        if (c == *s) return true;
    }
    return false;
}

// The text after the last separator (or after a drive colon, for Windows names).
CORVANE_PLATFORM_API std::string NamePart(const std::string& path);
// Maps a drive-letter folder such as "d:" to a real folder: the root of that drive slot when
// it exists, else the home folder; any other text is returned unchanged.
CORVANE_PLATFORM_API std::string ResolveDriveFolder(const std::string& folder);
// The same against a given drive table (slot 0 is the home folder).
class Drives;
CORVANE_PLATFORM_API std::string ResolveDriveFolder(const std::string& folder,
                                                    const Drives& drives);

}  // namespace corvane::platform
