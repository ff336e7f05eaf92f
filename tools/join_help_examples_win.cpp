/*
 * Supplies the parts of the help that depend on the system, worded for Windows: the examples with
 * its paths and shells, and the phrases HelpSystemWords finds by key. It takes the place of
 * join_help_examples_posix.cpp in a build, so both have to answer to the same keys.
 */
#include "tools/join_args.h"

namespace corvane::tools {

// The examples in the form of the Windows command shell.
const char kHelpExamples[] =
    R"(    Join the recordings of a folder, in name order (corvane-join expands * and ? itself,
    as Windows programs do; a quoted pattern is taken as it is):
        corvane-join -o C:\_Backup_\20240315.mp4 D:\Videos\*.mp4
    See what a join would do, without writing anything:
        corvane-join --check -o %USERPROFILE%\_Backup_\20240315 D:\Videos\*.mp4
    Join and hand over with a checksum, then check it where it arrived (PowerShell):
        corvane-join --hash sha256 -o E:\20240315 D:\Videos\*.mp4
        Get-FileHash E:\20240315.mp4; Get-Content E:\20240315.mp4.sha256
    Keep a report of the run:
        corvane-join --report json -o joined D:\Videos\*.mp4 > report.json
    Join a day of every camera, one file per camera and day, from an NVR's export:
        corvane-join --each camera-day --into E:\days D:\NVR\export
    Join recordings whose names begin with "-":
        corvane-join -o joined -- -cam1.mp4 -cam2.mp4
)";

// The help's sentences for Windows: its console's events, Task Manager, PowerShell.
std::string HelpSystemWords(const std::string& name) {
    if (name == "crash")
        return R"(A crash, or the program ended from
    Task Manager, leaves OUT as it was and the part written as OUT.partial.)";
    if (name == "stop")
        return R"(Ctrl-C (or Ctrl-Break) once stops the run after the recording in hand; a second one,
    or closing the console window, signing out or shutting down, stops it at once.)";
    // Starts with a colon because it carries on a sentence begun by the caller's text. The
    // capitals are mentioned since the sidecar's digest may differ from PowerShell's in letter
    // case alone.
    if (name == "verify")
        return R"(: PowerShell's "Get-FileHash OUT"
        prints the hash that is the file's first word (in capitals).)";
    // A bare list without a full stop, unlike the phrases above, so it can stand inside a
    // sentence.
    if (name == "enders") return "Ctrl-C or closing the console window";
    return {};  // "copy": the system copies nothing by itself here
}

}  // namespace corvane::tools
