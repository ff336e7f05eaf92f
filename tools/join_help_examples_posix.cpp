/*
 * Supplies the parts of the help that depend on the system, worded for POSIX: a block of examples,
 * and phrases looked up by key. join_help_examples_win.cpp defines the same function, so a program
 * can link only one of the two, and a key added here needs a decision there as well.
 */
#include "tools/join_args.h"

namespace corvane::tools {

// The examples in the form of the POSIX shell.
const char kHelpExamples[] =
    R"(    Join the recordings of a folder, in name order:
        corvane-join -o ~/_Backup_/20240315.mp4 samples/*.mp4
    Join them again, replacing the first join once the new one is whole:
        corvane-join --overwrite -o ~/_Backup_/20240315.mp4 samples/*.mp4
    See what a join would do, without writing anything:
        corvane-join --check -o ~/_Backup_/20240315 samples/*.mp4
    Join and hand over with a checksum:
        corvane-join --hash sha256 -o /media/usb/20240315 samples/*.mp4
        cd /media/usb && sha256sum -c 20240315.mp4.sha256
    Keep a report of the run:
        corvane-join --report json -o joined samples/*.mp4 > report.json
    Join a day of every camera, one file per camera and day, from an NVR's export:
        corvane-join --each camera-day --into /media/usb/days /mnt/nvr/export
    Recordings named 2024-03-15T120000 Gate.mp4:
        corvane-join --each camera-day --pattern "{yyyy}-{mm}-{dd}T{HH}{MM}{SS} {camera}.mp4" \
            --into ~/days ~/exports
    Join recordings whose names begin with "-":
        corvane-join -o joined -- -cam1.mp4 -cam2.mp4
)";

// The help's sentences for a POSIX system.
std::string HelpSystemWords(const std::string& name) {
    // The phrases are raw strings: their leading blanks, line breaks and indents reach the help as
    // typed, so a changed wording has to be wrapped by hand.
    if (name == "copy")
        return R"( The first recording is copied by the system where it
    can (on a file system that shares extents this costs no copy at all).)";
    if (name == "crash")
        return R"(A crash or kill -9 leaves OUT as it was and the part
    written as OUT.partial.)";
    if (name == "stop")
        return R"(Ctrl-C once stops the run after the recording in hand; a second Ctrl-C, SIGTERM or
    SIGHUP stops it at once (a SIGTERM or SIGHUP says only that).)";
    // The checksums are taken from bytes passing through the program, which a copy made by the
    // system would bypass.
    if (name == "verify")
        return R"( with
        "sha256sum -c OUT.sha256". With it the first recording is read and written by the
        program instead of copied by the system.)";
    if (name == "enders") return "Ctrl-C, SIGTERM or SIGHUP";
    // An unknown key gives empty text and no error, so a misspelt one just leaves a gap in the
    // help.
    return {};
}

}  // namespace corvane::tools
