#include "tools/join_args.h"

#include <string_view>

#include "engine/start_checks.h"
#include "platform/paths.h"

namespace corvane::tools {

namespace {

constexpr int kMaxPauseMs = 600'000;

#if defined(_WIN32)
// Windows takes '/' for '\\' in a path, and its roots may be drives.
constexpr const char* kSeparators = "\\/";
constexpr bool kDriveRoots = true;
#else
constexpr const char* kSeparators = "/";
constexpr bool kDriveRoots = false;
#endif

bool IsSeparator(char c) {
    return std::string_view(kSeparators).find(c) != std::string_view::npos;
}

bool ParsePause(const std::string& text, int& value) {
    if (text.empty() || text.size() > 6) return false;
    int v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v > kMaxPauseMs) return false;
    value = v;
    return true;
}

}  // namespace

ParsedArgs ParseJoinArgs(const std::vector<std::string>& args) {
    ParsedArgs parsed;
    JoinOptions& o = parsed.options;
    bool haveOutput = false;
    bool optionsEnded = false;
    auto fail = [&](const std::string& text) {
        parsed.error = text;
        return parsed;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (optionsEnded || a.empty() || a[0] != '-' || a == "-") {
            o.recordings.push_back(a);
            continue;
        }
        // "--name=value" is the same as "--name value".
        std::string name = a;
        std::string value;
        bool inlineValue = false;
        if (a.rfind("--", 0) == 0) {
            if (const std::size_t eq = a.find('='); eq != std::string::npos) {
                name = a.substr(0, eq);
                value = a.substr(eq + 1);
                inlineValue = true;
            }
        }
        auto takeValue = [&]() -> bool {
            if (inlineValue) return true;
            if (i + 1 >= args.size()) return false;
            value = args[++i];
            return true;
        };
        const bool takesValue =
            name == "-o" || name == "--output" || name == "--report" || name == "--pause-ms";
        if (inlineValue && !takesValue) return fail("option " + name + " takes no value");
        if (name == "--") {
            optionsEnded = true;
        } else if (name == "-h" || name == "--help") {
            o.help = true;
        } else if (name == "-q" || name == "--quiet") {
            o.quiet = true;
        } else if (name == "--keep-order") {
            o.keepOrder = true;
        } else if (name == "--check") {
            o.check = true;
        } else if (name == "-y" || name == "--overwrite") {
            o.overwrite = true;
        } else if (name == "-o" || name == "--output") {
            if (!takeValue()) return fail("option " + name + " needs a file name");
            if (haveOutput) return fail("give -o once");
            if (value.empty()) return fail("the joined file's name is empty");
            o.output = value;
            haveOutput = true;
        } else if (name == "--report") {
            if (!takeValue()) return fail("option --report needs a format (json)");
            if (value != "json") return fail("unknown report format \"" + value + "\" (json)");
            o.json = true;
        } else if (name == "--pause-ms") {
            if (!takeValue()) return fail("option --pause-ms needs a number");
            if (!ParsePause(value, o.pauseMs))
                return fail("--pause-ms wants a whole number of milliseconds, 0 to 600000");
        } else {
            return fail("unknown option " + a);
        }
    }
    if (o.help) return parsed;
    if (!haveOutput) return fail("give the joined file with -o OUT");
    return parsed;
}

std::string FullPath(const std::string& path, const std::string& cwd) {
    if (engine::IsFullPath(path)) return path;
    if (path.empty() || path == ".") return cwd;
    std::string rest = path;
#if defined(_WIN32)
    // "\\x" is on the current folder's drive.
    if (IsSeparator(rest.front()) && cwd.size() >= 2 && cwd[1] == ':')
        return cwd.substr(0, 2) + rest;
#endif
    while (rest.size() >= 2 && rest[0] == '.' && IsSeparator(rest[1])) rest.erase(0, 2);
    std::string full = cwd;
    if (full.empty() || !IsSeparator(full.back())) full += platform::kPathSeparator;
    full += rest;
    return full;
}

Destination SplitOutput(const std::string& output, const std::string& cwd) {
    const std::size_t cut = output.find_last_of(kSeparators);
    // A folder part that is a root keeps its separator: "/x", and on Windows "C:\x".
    std::size_t folderEnd = cut;
    if (cut == 0 || (kDriveRoots && cut == 2 && output[1] == ':')) folderEnd = cut + 1;
    std::string folder = cut == std::string::npos ? std::string() : output.substr(0, folderEnd);
    std::string name = cut == std::string::npos ? output : output.substr(cut + 1);
    const bool home =
        folder == "~" || (folder.size() >= 2 && folder[0] == '~' && IsSeparator(folder[1]));
    if (!home) folder = FullPath(folder, cwd);
    constexpr char kExt[] = ".mp4";
    constexpr std::size_t kExtLen = sizeof kExt - 1;
    if (name.size() > kExtLen && name.compare(name.size() - kExtLen, kExtLen, kExt) == 0)
        name.erase(name.size() - kExtLen);
    return {engine::NormalizeFolder(folder), name};
}

const char kUsageText[] =
    "usage: corvane-join [--overwrite] [--keep-order] [--quiet] [--report json] [--pause-ms N]\n"
    "                    -o OUT REC...\n"
    "       corvane-join --check [--overwrite] [--keep-order] [--report json] -o OUT REC...\n"
    "       corvane-join --help\n";

const char kHelpText[] =
    R"(NAME
    corvane-join - join recordings into one file without re-encoding

SYNOPSIS
    corvane-join [--overwrite] [--keep-order] [--quiet] [--report json] [--pause-ms N]
                 -o OUT REC...
    corvane-join --check [--overwrite] [--keep-order] [--report json] -o OUT REC...
    corvane-join --help

DESCRIPTION
    Joins two or more recordings REC into the file OUT, as the Corvane Files window does.
    The recordings are joined in the order of their file names (upper and lower case a-z
    compare equal), so recordings named by their start time are joined in time order. The
    first is copied as it is; every later one is replayed and its timestamps are carried on,
    so the joined file plays as one continuous recording. What is not a recording is left out
    and named.

    ".mp4" is added to OUT unless it ends with it. A relative OUT is taken from the current
    folder; a missing folder (its last level only) is made. The run needs more free space on
    OUT's drive than the recordings' total. While it goes on, the run writes OUT.partial
    beside OUT, and gives it its name at the end:

    - A whole join (every recording appended in full) becomes OUT.
    - An existing file OUT is refused (exit status 2, nothing written) unless --overwrite is
      given; then only a whole join replaces it. A file OUT that may not be written (a
      read-only one) is never replaced.
    - A join that does not end whole (Ctrl-C, a recording left out or cut short, a write
      that failed, a full disk) never replaces anything: it becomes OUT when no file OUT was
      there, else it is kept beside it as "NAME (incomplete).mp4", NAME being OUT without
      ".mp4" (or "NAME (incomplete 2).mp4" and on, when that name is taken), and the earlier
      OUT stays as it was.
    - A run that wrote nothing of a recording leaves nothing behind.

    The messages and the report say which file holds the join, whether it is complete, and
    whether an earlier OUT was kept. A crash or kill -9 leaves OUT as it was and the part
    written as OUT.partial.

    On a terminal, a progress bar on stderr shows the share done, the bytes written of the
    total, the rate, the time left and the recording in hand; otherwise a line every 5
    seconds and at each new recording.

    Ctrl-C once stops the run after the recording in hand; a second Ctrl-C, SIGTERM or SIGHUP
    stops it at once. Either way what was written is kept as said above.

OPTIONS
    -o, --output OUT
        The joined file.
    -y, --overwrite
        An existing file OUT may be replaced, by a whole join only.
    --keep-order
        Join in the order given instead of name order.
    --check
        Write nothing: list the recordings in join order with their start time, duration and
        kind of stream, whether each can continue the one before, the gap (or overlap) to the
        next, what is not a recording, and whether the run would start (free space, the
        destination).
    --report json
        Print the outcome on stdout as JSON (with --check, the check). Strings are JSON
        strings; a byte of a path that is not part of valid UTF-8 is written as \u00XX, XX
        being the byte, which reads as the character of that code (as Latin-1 would read it).
        Run report: "status" (complete, incomplete, cancelled, stopped, write-failed,
        destination-failed, destination-lost, refused-same-as-source, destination-busy,
        destination-not-file, destination-exists, nothing-to-join, or refused for a run
        refused before it started, with "refusal"), "destination", "written" (the file that
        holds what the run wrote: OUT or the name beside it; null when nothing was kept),
        "written_complete" (true when "written" holds the whole join), "earlier_file_kept"
        (true when a file OUT from before the run is still there as it was), "message",
        "system_error", and
        "recordings", each with "path", "listed_size", "bytes_appended", "problem" (an
        identifier such as "not-a-recording", or null) and "problem_text", "start_time" (ISO
        8601, UTC), "duration_seconds" and "gap_to_next_seconds" (the next recording's start
        minus this one's end: positive a gap, negative an overlap); null where not known.
    --pause-ms N
        Pause N milliseconds after each 100 KiB copied and after each recording (default 50),
        so the run leaves the disk to others; 0 for no pause.
    -q, --quiet
        Print nothing but errors.
    -h, --help
        Print this text.

EXIT STATUS
    0   The join is complete (with --check: the run would start).
    1   The run ended incomplete or failed: a recording was left out or cut short, a write
        failed, or Ctrl-C, SIGTERM or SIGHUP ended it (even one that came during the last
        recording). The reason, and where what was written is kept, are printed on stderr.
    2   Bad usage, or the run was refused before anything was written: fewer than two
        recordings, not enough free space, a folder that cannot be made, OUT exists and
        --overwrite was not given, OUT is one of the recordings, OUT is being written by
        another run, OUT exists and is not a regular file, or none of the recordings could be
        joined.

EXAMPLES
)"
// The examples in the form of the system's own shell.
#if defined(_WIN32)
    R"(    Join the recordings of a folder, in name order (corvane-join expands * and ? itself,
    as Windows programs do; a quoted pattern is taken as it is):
        corvane-join -o C:\_Backup_\20240315.mp4 D:\Videos\*.mp4
    See what a join would do, without writing anything:
        corvane-join --check -o %USERPROFILE%\_Backup_\20240315 D:\Videos\*.mp4
    Keep a report of the run:
        corvane-join --report json -o joined D:\Videos\*.mp4 > report.json
)"
#else
    R"(    Join the recordings of a folder, in name order:
        corvane-join -o ~/_Backup_/20240315.mp4 samples/*.mp4
    Join them again, replacing the first join once the new one is whole:
        corvane-join --overwrite -o ~/_Backup_/20240315.mp4 samples/*.mp4
    See what a join would do, without writing anything:
        corvane-join --check -o ~/_Backup_/20240315 samples/*.mp4
    Keep a report of the run:
        corvane-join --report json -o joined samples/*.mp4 > report.json
)"
#endif
    ;

}  // namespace corvane::tools
