// The kernel's copy between two descriptors.
#include "platform/file_copy.h"

#include <unistd.h>

#include <climits>

#include "platform/file_faults.h"

namespace corvane::platform {

std::int32_t FileCopyRange(FileHandle from, FileHandle to, std::int32_t count) {
    if (from <= 0 || from > INT_MAX || to <= 0 || to > INT_MAX || count <= 0) return -1;
    // A copy is a write for the fault seam: a cut here ends the process mid-copy; a failed
    // copy hands the bytes to FileWrite, which meets a lasting fault in turn.
    if (NextFileFault() != FileFault::None) return -1;
    // And a read: a failed read here hands the bytes to FileRead, which reads them again.
    if (NextFileFault(FileCall::Read) != FileFault::None) return -1;
    const ssize_t copied = ::copy_file_range(static_cast<int>(from), nullptr, static_cast<int>(to),
                                             nullptr, static_cast<std::size_t>(count), 0);
    return copied > 0 ? static_cast<std::int32_t>(copied) : -1;
}

}  // namespace corvane::platform
