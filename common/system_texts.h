#pragma once
// The words that differ between Windows and POSIX (one file per OS).

namespace corvane::common {

// The window's refusal of a name that holds a separator.
extern const char kNameSeparatorText[];
// What follows the folder in the refusal of a folder whose volume is missing: the window's
// sentence and the command line's clause.
extern const char kVolumeMissingWords[];
extern const char kVolumeMissingCliWords[];

}  // namespace corvane::common
