#include "common/system_texts.h"

namespace corvane::common {

// Windows takes both separators, and its folders are on drives or shares.
const char kNameSeparatorText[] =
    "The file name must not contain \"\\\" or \"/\": type a name "
    "only; the folder is the Backup Path.";
const char kVolumeMissingWords[] =
    " is on a drive that does not exist or a share that cannot be reached: connect it, or "
    "choose another folder.";
const char kVolumeMissingCliWords[] =
    " is on a drive that does not exist or a share that cannot be reached; connect it, or "
    "choose another folder";

}  // namespace corvane::common
