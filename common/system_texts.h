#pragma once
// The texts whose words differ between Windows and POSIX (one file per OS).
#include <string>

namespace corvane::common {

// The window's refusal of a name that holds a separator.
std::string NameSeparatorText();
// The refusal of a folder whose volume is missing: the window's sentence and the command
// line's clause.
std::string VolumeMissingText(const std::string& folder);
std::string VolumeMissingCliText(const std::string& folder);

}  // namespace corvane::common
