#include "tools/join_args.h"

namespace corvane::tools {

// The examples in the form of the Windows command shell.
const char kHelpExamples[] =
    R"(    Join the recordings of a folder, in name order (corvane-join expands * and ? itself,
    as Windows programs do; a quoted pattern is taken as it is):
        corvane-join -o C:\_Backup_\20240315.mp4 D:\Videos\*.mp4
    See what a join would do, without writing anything:
        corvane-join --check -o %USERPROFILE%\_Backup_\20240315 D:\Videos\*.mp4
    Keep a report of the run:
        corvane-join --report json -o joined D:\Videos\*.mp4 > report.json
    Join a day of every camera onto a FAT32 stick: a day larger than 4 GiB is joined in
    parts (CH01_20240315.mp4, "CH01_20240315 (part 2).mp4", ...), each one playable:
        corvane-join --each camera-day --into E:\days D:\NVR\export
    The same in parts of at most 2 GiB, with a standard MP4 of each:
        corvane-join --each camera-day --max-size 2G --mp4 --into E:\days D:\NVR\export
    Join recordings in parts small enough to mail:
        corvane-join --split-at-limit --max-size 25MB -o joined D:\Videos\*.mp4
    Join recordings whose names begin with "-":
        corvane-join -o joined -- -cam1.mp4 -cam2.mp4
)";

}  // namespace corvane::tools
