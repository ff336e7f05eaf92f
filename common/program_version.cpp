/*
 * Returns the version text that the build supplies as CORVANE_VERSION_TEXT.
 */
#include "common/program_version.h"

namespace corvane::common {

const char* ProgramVersion() {
    return CORVANE_VERSION_TEXT;
}

}  // namespace corvane::common
