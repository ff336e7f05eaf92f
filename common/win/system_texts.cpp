#include "common/system_texts.h"

namespace corvane::common {

std::string NameSeparatorText() {
    return "The file name must not contain \"\\\" or \"/\": type a name only; the folder "
           "is the Backup Path.";
}

std::string VolumeMissingText(const std::string& folder) {
    return "Backup Path " + folder +
           " is on a drive that does not exist or a share that cannot be reached: "
           "connect it, or choose another folder.";
}

std::string VolumeMissingCliText(const std::string& folder) {
    return folder +
           " is on a drive that does not exist or a share that cannot be reached; "
           "connect it, or choose another folder";
}

}  // namespace corvane::common
