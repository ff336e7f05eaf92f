#pragma once
// Copying between two open files without passing the bytes through the program, where the
// system can: on Linux the kernel copies (copy_file_range), and a file system with shared
// extents shares them instead of copying at all.
#include <cstdint>

#include "platform/file_io.h"
#include "platform/platform_api.h"

namespace corvane::platform {

// Copies up to `count` bytes from `from`'s file position to `to`'s, moving both positions on.
// Gives the bytes copied (> 0), or -1 when the system copied nothing: the end of the source,
// a pair of files it cannot copy between, no such routine on this system, or a failure. Then
// the caller moves the bytes itself with FileRead and FileWrite, which also tells whether the
// reading or the writing failed and why.
CORVANE_PLATFORM_API std::int32_t FileCopyRange(FileHandle from, FileHandle to, std::int32_t count);

}  // namespace corvane::platform
