/*
 * Holds the POSIX wordings, where "/" is the separator; the volume texts start with a space
 * because they follow a folder's path.
 */
#include "common/system_texts.h"

namespace corvane::common {

const char kNameSeparatorText[] =
    "The file name must not contain \"/\": type a name only; the folder is the Backup Path.";
const char kVolumeMissingWords[] =
    " is on no mounted volume: connect the drive, or choose another folder.";
const char kVolumeMissingCliWords[] =
    " is on no mounted volume; connect the drive, or choose another folder";

}  // namespace corvane::common
