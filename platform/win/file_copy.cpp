// Windows has no copy between two open handles at their positions: the caller reads and
// writes.
#include "platform/file_copy.h"

namespace corvane::platform {

std::int32_t FileCopyRange(FileHandle /*from*/, FileHandle /*to*/, std::int32_t /*count*/) {
    return -1;
}

}  // namespace corvane::platform
