#pragma once
// A test seam in the file routines: make the Nth write, flush, close, rename or delete fail
// (as an I/O error, a full disk or a file system's size limit would) or end the process there
// (as a power loss would), so that tests can walk every point where a run may be cut off; or,
// walking reads instead, make the Nth read fail. Off unless a test sets a plan; then every
// such call made by the process is counted, from any thread.
#include <cstdint>

#include "platform/platform_api.h"

namespace corvane::platform {

enum class FileFault {
    None,        // count the calls, change nothing
    IoError,     // the call fails as a device error would (EIO)
    NoSpace,     // the call fails as a full disk would (ENOSPC)
    TooLarge,    // the call fails as a file system's size limit would (EFBIG)
    EndProcess,  // the process ends at once, before the call is made (_exit)
};

// The calls a plan counts: the ones that change files, or the reads.
enum class FileCall { Change, Read };

struct FileFaultPlan {
    FileFault fault = FileFault::None;
    std::uint64_t at = 0;  // the call, counted from 1, that meets the fault; 0: none
    bool sticky = false;   // every later call meets it too (a disk stays full)
    FileCall calls = FileCall::Change;
};

// Sets the plan and starts the count again. `FileFaultPlan{}` turns the seam off.
CORVANE_PLATFORM_API void SetFileFaultPlan(const FileFaultPlan& plan);
// The calls counted since the plan was set.
CORVANE_PLATFORM_API std::uint64_t FileFaultCalls();
// The process's exit status when FileFault::EndProcess ends it.
inline constexpr int kFileFaultExitStatus = 86;

// For the file routines (and a reader of files that stands in for the playback library's):
// counts one call of its kind and tells what it meets (None: go on as usual).
CORVANE_PLATFORM_API FileFault NextFileFault(FileCall call = FileCall::Change);
// The same, as the system's error code the call is to fail with (errno; a Windows error code
// there), 0 for none: what a reader outside the file routines (the playback library's) meets.
CORVANE_PLATFORM_API int NextFileFaultError(FileCall call = FileCall::Change);

}  // namespace corvane::platform
