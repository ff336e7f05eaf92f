/*
 * Turns the command line of corvane-join into JoinOptions, or into the first error found, and
 * builds the texts and paths that go with it. ParseJoinArgs walks the arguments once, looks each
 * option up in kOptions and lets that row's function check and store the value; MissingArgs and
 * the checks around it then judge the options as a whole, reading an empty output, into or each as
 * not given. FullPath and SplitOutput work out paths against a given current folder, and HelpText
 * fills the system's words into the manual.
 */
#include "tools/join_args.h"

#include "engine/start_checks.h"
#include "platform/path_rules.h"
#include "platform/paths.h"

namespace corvane::tools {

namespace {

// The limit is also written out in the error text of --pause-ms and has to be changed there too; a
// limit of more than six digits also needs a new length check in ParsePause.
constexpr int kMaxPauseMs = 600'000;

using platform::IsPathSeparator;
using platform::kDriveRoots;
using platform::kPathSeparators;

// Takes plain digits only, so a sign, a space or a unit is refused. Six characters at most keep v
// at or below 999999, which cannot overflow the int before the limit is tested: "250" goes 2, 25,
// 250, while "600001" passes the length check and fails the limit. Leading zeros count towards the
// length, so "0000050" is refused. `value` is written only on success.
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

namespace {

// One option of the command line: its names, whether it takes a value, and what it sets. A
// new option is one more row.
struct OptionRow {
    const char* shortName;  // "-o", or nullptr
    const char* longName;   // "--output"
    const char* missing;    // the error when its value is missing; nullptr: takes no value
    // Sets the option from its value (empty for a flag); an error text, or empty.
    std::string (*apply)(JoinOptions& o, const std::string& value);
};

// ParseJoinArgs chooses how to call a row by `missing` alone: null calls apply with an empty text,
// anything else obtains a value first. The functions capture nothing, which lets them convert to
// plain function pointers. Giving an option twice sets the flag again or replaces the earlier
// value; -o refuses the second and --report adds to the first.
const OptionRow kOptions[] = {
    {"-o", "--output", "option -o needs a file name",
     [](JoinOptions& o, const std::string& value) -> std::string {
         // A non-empty output is the sign that -o was given before. This holds because the next
         // check keeps an empty name from being stored.
         if (!o.output.empty()) return "give -o once";
         if (value.empty()) return "the joined file's name is empty";
         o.output = value;
         return {};
     }},
    {"-y", "--overwrite", nullptr,
     [](JoinOptions& o, const std::string&) -> std::string {
         o.overwrite = true;
         return {};
     }},
    {nullptr, "--keep-order", nullptr,
     [](JoinOptions& o, const std::string&) -> std::string {
         o.keepOrder = true;
         return {};
     }},
    {"-q", "--quiet", nullptr,
     [](JoinOptions& o, const std::string&) -> std::string {
         o.quiet = true;
         return {};
     }},
    {nullptr, "--check", nullptr,
     [](JoinOptions& o, const std::string&) -> std::string {
         o.check = true;
         return {};
     }},
    {nullptr, "--report", "option --report needs a format (json, html)",
     [](JoinOptions& o, const std::string& value) -> std::string {
         // Each format has a flag of its own, so --report json --report html asks for both.
         if (value == "html") {
             o.html = true;
         } else if (value == "json") {
             o.json = true;
         } else {
             return "unknown report format \"" + value + "\" (json, html)";
         }
         return {};
     }},
    {nullptr, "--pause-ms", "option --pause-ms needs a number",
     [](JoinOptions& o, const std::string& value) -> std::string {
         if (!ParsePause(value, o.pauseMs))
             return "--pause-ms wants a whole number of milliseconds, 0 to 600000";
         return {};
     }},
    {nullptr, "--hash", "option --hash needs an algorithm (sha256)",
     [](JoinOptions& o, const std::string& value) -> std::string {
         if (value != "sha256") return "unknown hash \"" + value + "\" (sha256)";
         o.hash = true;
         return {};
     }},
    {nullptr, "--mp4", nullptr,
     [](JoinOptions& o, const std::string&) -> std::string {
         o.mp4 = true;
         return {};
     }},
    {nullptr, "--mp4-only", nullptr,
     [](JoinOptions& o, const std::string&) -> std::string {
         o.mp4Only = true;
         return {};
     }},
    {nullptr, "--each", "option --each needs a grouping (camera-day)",
     [](JoinOptions& o, const std::string& value) -> std::string {
         // MissingArgs and the parser test only whether `each` is empty, so the stored text
         // doubles as the switch for grouped runs.
         if (value != "camera-day") return "unknown grouping \"" + value + "\" (camera-day)";
         o.each = value;
         return {};
     }},
    {nullptr, "--into", "option --into needs a folder",
     [](JoinOptions& o, const std::string& value) -> std::string {
         // An empty folder is refused here because MissingArgs would otherwise take it for a
         // missing --into.
         if (value.empty()) return "the folder of --into is empty";
         o.into = value;
         return {};
     }},
    {nullptr, "--pattern", "option --pattern needs a name pattern",
     [](JoinOptions& o, const std::string& value) -> std::string {
         o.pattern = value;
         return {};
     }},
    {"-j", "--jobs", "option -j needs a number",
     [](JoinOptions& o, const std::string& value) -> std::string {
         // The length and digit tests come before std::stoi, which would throw on text without
         // digits and otherwise skip spaces, accept signs and stop at the first letter. With at
         // most two digits the result lies in 0 to 99 and only zero is left to refuse: "07" gives
         // 7, "00" and "100" are errors.
         if (value.empty() || value.size() > 2 ||
             value.find_first_not_of("0123456789") != std::string::npos || std::stoi(value) < 1)
             return "-j wants a number of groups at once, 1 to 99";
         o.jobs = std::stoi(value);
         return {};
     }},
    {"-h", "--help", nullptr,
     [](JoinOptions& o, const std::string&) -> std::string {
         o.help = true;
         return {};
     }},
};

// Names must match in full: there are no abbreviations such as --over, and short flags cannot be
// run together, so -qy is unknown. The pointer returned leads into the static table and stays
// valid; null means no such option.
const OptionRow* FindOption(const std::string& name) {
    for (const OptionRow& row : kOptions) {
        if ((row.shortName != nullptr && name == row.shortName) || name == row.longName)
            return &row;
    }
    return nullptr;
}

// What a command line lacks, or holds that does not go together.
std::string MissingArgs(const JoinOptions& o) {
    const bool each = !o.each.empty();
    // `jobs` is compared with the plain value 1, so -j 1 without --each passes, while -j 2 is
    // refused.
    if (!each && (!o.into.empty() || !o.pattern.empty() || o.jobs != 1))
        return "--into, --pattern and -j go with --each camera-day";
    // A single join is settled here by its output alone; the number of recordings is not tested,
    // so -o OUT with none parses without error.
    if (!each) return o.output.empty() ? "give the joined file with -o OUT" : std::string();
    if (!o.output.empty()) return "--each writes into the folder of --into, not -o";
    if (o.into.empty()) return "give the folder for the joined files with --into FOLDER";
    if (o.check) return "--check goes with one join, not --each";
    if (o.recordings.empty()) return "give the recordings' files or folders";
    return {};
}

}  // namespace

// Works through the arguments from left to right and ends at the first error, leaving in `options`
// what was stored up to then; a caller has to look at `error` before using them. "-o day
// --report=json a.ts b.ts" stores the output "day", sets json and collects two recordings in the
// order given. Options and recordings may be mixed until "--" comes.
ParsedArgs ParseJoinArgs(const std::vector<std::string>& args) {
    ParsedArgs parsed;
    JoinOptions& o = parsed.options;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size() && parsed.error.empty(); ++i) {
        const std::string& a = args[i];
        // An empty argument and a lone "-" count as recordings, not options. The test for
        // optionsEnded comes first, so after one "--" a second one is a recording too.
        if (optionsEnded || a.empty() || a[0] != '-' || a == "-") {
            o.recordings.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        // "--name=value" is the same as "--name value".
        const std::size_t eq = a.rfind("--", 0) == 0 ? a.find('=') : std::string::npos;
        // Only long names are split, at the first "=": "--report=json" has it at 8, giving
        // "--report" and "json", and "--pattern=a=b" gives the value "a=b". Without one, eq is
        // npos and substr returns the whole argument. A short "-o=x" stays in one piece and is
        // unknown.
        const std::string name = a.substr(0, eq);
        const OptionRow* row = FindOption(name);
        if (row == nullptr) {
            parsed.error = "unknown option " + a;
        } else if (row->missing == nullptr) {
            parsed.error = eq != std::string::npos ? "option " + name + " takes no value"
                                                   : row->apply(o, std::string());
        } else if (eq != std::string::npos) {
            // The text after "=" may be empty; it is still a value, so "--output=" gets the row's
            // own message about an empty name.
            parsed.error = row->apply(o, a.substr(eq + 1));
        } else if (i + 1 < args.size()) {
            // The next argument is the value whatever it looks like: -o -q names the file "-q" and
            // does not set quiet. Stepping i here keeps the loop from reading it again.
            parsed.error = row->apply(o, args[++i]);
        } else {
            parsed.error = name == "--output" ? "option --output needs a file name" : row->missing;
        }
    }
    // The checks from here on judge combinations, which are complete only after the last argument.
    // Each one first makes sure no error is set, so an earlier message is not overwritten.
    if (parsed.error.empty() && o.mp4 && o.mp4Only)
        parsed.error = "give --mp4 or --mp4-only, not both";
    // --help needs neither an output nor recordings, so this check is skipped for it; the
    // contradictions tested around it are reported even beside --help.
    if (parsed.error.empty() && !o.help) parsed.error = MissingArgs(o);
    if (parsed.error.empty() && o.check && o.html)
        parsed.error = "--report html tells of a join: it is not made with --check";
    if (parsed.error.empty() && !o.each.empty() && o.html)
        parsed.error = "--report html goes with one join, not --each";
    return parsed;
}

// Puts `path` under `cwd` unless it is full already; ".." is not resolved here. With cwd "/rec",
// "./a.mp4" loses its "./" and becomes "/rec/a.mp4", "././a.mp4" gives the same, and an empty path
// or "." is /rec itself.
std::string FullPath(const std::string& path, const std::string& cwd) {
    if (engine::IsFullPath(path)) return path;
    if (path.empty() || path == ".") return cwd;
    std::string rest = path;
    // A non-empty answer is already the whole path and is returned as it is; an empty one leads on
    // to the plain join with cwd.
    const std::string onDrive = platform::OnCurrentDrive(rest, cwd);
    if (!onDrive.empty()) return onDrive;
    while (rest.size() >= 2 && rest[0] == '.' && IsPathSeparator(rest[1])) rest.erase(0, 2);
    std::string full = cwd;
    if (full.empty() || !IsPathSeparator(full.back())) full += platform::kPathSeparator;
    full += rest;
    return full;
}

// Splits OUT into a folder and a name without its ".mp4". With cwd "/rec", "out/day.mp4" is cut at
// 3 into "out" and "day.mp4", which become "/rec/out" and "day" before the folder is normalized;
// "day" alone has no folder part and lands in /rec. An output ending in a separator gives an empty
// name.
Destination SplitOutput(const std::string& output, const std::string& cwd) {
    const std::size_t cut = output.find_last_of(kPathSeparators);
    // A folder part that is a root keeps its separator: "/x", and on Windows "C:\x".
    std::size_t folderEnd = cut;
    // When there is no separator, cut is npos and neither case applies. For "/x" cut is 0, and a
    // folder ending at cut would be empty, which FullPath would turn into the current folder.
    if (cut == 0 || (kDriveRoots && cut == 2 && output[1] == ':')) folderEnd = cut + 1;
    std::string folder = cut == std::string::npos ? std::string() : output.substr(0, folderEnd);
    std::string name = cut == std::string::npos ? output : output.substr(cut + 1);
    // A folder at or below "~" is kept from FullPath, which would place it under cwd as "/rec/~".
    // Only "~" itself or "~" and a separator counts; a name such as "~old" is an ordinary relative
    // folder.
    const bool home =
        folder == "~" || (folder.size() >= 2 && folder[0] == '~' && IsPathSeparator(folder[1]));
    if (!home) folder = FullPath(folder, cwd);
    constexpr char kExt[] = ".mp4";
    constexpr std::size_t kExtLen = sizeof kExt - 1;
    // The name must be longer than the ending, so a file called just ".mp4" is not reduced to
    // nothing. The comparison minds case: "day.MP4" keeps its ending.
    if (name.size() > kExtLen && name.compare(name.size() - kExtLen, kExtLen, kExt) == 0)
        name.erase(name.size() - kExtLen);
    return {engine::NormalizeFolder(folder), name};
}

// The short summary of the forms of the command. It is plain text with no link to kOptions, so a
// changed option has to be carried over by hand, here and in kHelpText.
const char kUsageText[] =
    "usage: corvane-join [--overwrite] [--keep-order] [--quiet] [--report json] [--hash sha256]\n"
    "                    [--pause-ms N] [--mp4 | --mp4-only] -o OUT [--] REC...\n"
    "       corvane-join --check [--overwrite] [--keep-order] [--report json] -o OUT [--] REC...\n"
    "       corvane-join --each camera-day --into FOLDER [--pattern PATTERN] [-j N] [--overwrite]\n"
    "                    [--quiet] [--report json] [--hash sha256] [--pause-ms N] [--] SOURCE...\n"
    "       corvane-join --help\n";

// The manual's main part, a raw string whose line breaks and indents are printed as they stand.
// HelpText takes any "@" in it for the edge of a marker, so the markers must stay in pairs and the
// text cannot hold an "@" of its own. It stops after the EXAMPLES heading because HelpText appends
// the examples.
const char kHelpText[] =
    // @name@ marks where the system's own words go (HelpSystemWords).
    R"(NAME
    corvane-join - join recordings into one file without re-encoding

SYNOPSIS
    corvane-join [--overwrite] [--keep-order] [--quiet] [--report json] [--report html]
                 [--hash sha256] [--pause-ms N] [--mp4 | --mp4-only] -o OUT [--] REC...
    corvane-join --check [--overwrite] [--keep-order] [--report json] -o OUT [--] REC...
    corvane-join --each camera-day --into FOLDER [--pattern PATTERN] [-j N] [--overwrite]
                 [--quiet] [--report json] [--hash sha256] [--pause-ms N] [--] SOURCE...
    corvane-join --help

DESCRIPTION
    Joins two or more recordings REC into the file OUT, as the Corvane Files window does.
    The recordings are joined in the order of their file names (upper and lower case a-z
    compare equal), so recordings named by their start time are joined in time order. The
    first is copied as it is; every later one is replayed and its timestamps are carried on,
    so the joined file plays as one continuous recording. What is not a recording is left out
    and named.

    ".mp4" is added to OUT unless it ends with it. A relative OUT is taken from the current
    folder; a missing folder (its last level only) is made. OUT may not be "-" (the joined file
    never goes to standard output), an existing folder or device given as OUT itself, or in a
    folder that is a symbolic link to nothing; nor relative when the current folder was
    removed. The run needs more free space on OUT's drive than the recordings' total.@copy@
    While it goes on, the run writes OUT.partial beside OUT, flushes it to the disk, and
    gives it its name at the end:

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
    whether an earlier OUT was kept. @crash@

    On a terminal, a progress bar on stderr, redrawn on one line that fits the terminal's
    width, shows the share done, the bytes written of the total, the rate, the time left
    (what is still to copy and to replay, each at its own rate) and the recording in hand;
    otherwise a line for each recording started and one every 5 seconds. Sizes are in
    decimal units with one decimal (1 kB = 1000 bytes, 1 MB = 1000 kB); the JSON report
    gives exact bytes.

    @stop@
    Either way what was written is kept as said above. A Ctrl-C that comes during the last
    recording or after it leaves nothing out: the run ends complete and says so.

OPTIONS
    -o, --output OUT
        The joined file.
    -y, --overwrite
        An existing file OUT may be replaced, by a whole join only.
    --
        Ends the options: every argument after it is a recording, also one that begins
        with "-".
    --keep-order
        Join in the order given instead of name order.
    --check
        Write nothing: list the recordings in join order with their start time, duration and
        kind of stream, whether each can continue what the run will have joined before it
        (one that cannot is told as left out, as the run leaves it out), the gap (or overlap)
        to the next, what is not a recording or could not be opened, a header that names another
        codec than its stream, and whether the run would start (free space, a recording
        listed twice, the destination: one of the recordings, busy, existing, read-only).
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
        identifier such as "not-a-recording", or null) and "problem_text", "note" (what is
        told of a recording joined in full, such as a header that names another codec than
        its stream, or null), "start_time" (ISO 8601, UTC), "duration_seconds" and
        "gap_to_next_seconds" (the next recording's start minus this one's end: positive a
        gap, negative an overlap); null where not known.
    --report html
        Write a hand-over report beside the file that holds the join: "NAME (report).html"
        for NAME.mp4. One page that needs nothing else and runs no script, for whoever
        receives the footage: the recordings drawn on a time axis (a lane per camera, taken
        from names such as CAM01_20240315_120000.mp4; gaps and overlaps marked with their
        length; what was left out drawn apart with its reason), a table of the recordings
        (camera, start, end, length, size, gap to the previous one, what happened to it, and
        with --hash its SHA-256), the outcome in words, the files written with their sizes
        (and checksums with --hash), the program's version, and when and on which computer
        it ran. Times are in UTC. It prints on A4. Written through a partial file and
        renamed, like the join; not written when the run kept no file. May be given beside
        --report json.
    --hash sha256
        Compute the SHA-256 of the joined file and of every recording while the run reads
        and writes them (no file is read a second time), print them under the closing
        sentence as sha256sum prints them, add them to the JSON report ("sha256" of the
        joined file, and of each recording; null for one the run did not read in full, such
        as one left out or cut short), and write OUT.sha256 beside the joined file, in
        sha256sum's format with the joined file's name only, so that whoever receives the
        two checks the hand-over in their folder@verify@
    --mp4
        Also make a standard MP4 of the join beside OUT, "NAME (MP4).mp4", for browsers,
        phones and the system's own player, in the same run (the recordings are read once).
        The pictures are copied as recorded, never re-encoded; AAC audio is copied, and any
        other audio (MPEG audio, AC-3, LPCM) is re-encoded to AAC, the only re-encoding. The
        index is at the front, so playing starts before the whole file is read; each
        recording is a chapter titled with its camera and start time, and the first one's
        start is the file's creation time. The MP4 follows OUT's rules: written as
        "NAME (MP4).mp4.partial", only a whole export replaces an earlier MP4 (with
        --overwrite), and a run that ends early keeps a finished, playable MP4 of what was
        joined as "NAME (MP4) (incomplete).mp4" when the name is taken. A recording the MP4
        cannot carry is named, and OUT is still made. The report's "mp4" tells where it is
        ("path", "written", "complete", "audio": none, copied or converted-to-aac, "problem",
        and with --hash "sha256"); OUT.sha256 then lists both files.
    --mp4-only
        Make OUT a standard MP4 as --mp4 describes, and keep no file in the recorder's
        format. One recording is enough: "corvane-join --mp4-only -o OUT REC" converts it.
    --pause-ms N
        Pause N milliseconds after each 100 KiB copied and after each recording, so the run
        leaves the disk to others (the window pauses 50 ms, its settings file's [Run]
        PauseMs). The default, 0, is no pause.
    --each camera-day
        A day of every camera at once. The SOURCEs are recordings and folders (searched
        through all their levels, the --into FOLDER left out); each file's name gives its
        camera and day (by --pattern), and each camera's recordings of a day are joined, in
        name order, into FOLDER/CAMERA_YYYYMMDD.mp4 by a run of corvane-join of its own, as
        above. A file whose name gives no camera and day is named and left out; a camera with
        one recording that day has nothing to join and is said so. Beside each join,
        CAMERA_YYYYMMDD.mp4.sources lists its recordings with their sizes and times: a second
        run skips a group whose recordings are unchanged and joins again one that gained or
        changed a recording (only a whole join replaces the earlier one). An existing file
        that no --each run made is not replaced unless --overwrite is given. Ctrl-C once
        starts no further group and lets the groups in hand end whole; twice stops them at
        once; a second run goes on from there. The run ends with a table of every group
        (camera and day, recordings, outcome, size, file); --report json gives "groups",
        each with "camera", "day", "output", "outcome" (joined, skipped, incomplete, failed,
        refused, single, not-started), "reason", "exit_status", "recordings" and "report"
        (its run's own report), and "left_out". Exit status 0 when every group was joined or
        skipped, 1 otherwise, 2 when no name gave a camera and a day.
    --into FOLDER
        Where --each writes its joins; the last level is made when missing.
    --pattern PATTERN
        How --each reads a name: a plain text with fields, never a regular expression or a
        shell pattern. {camera} is one or more characters, {yyyy} {mm} {dd} the day and
        {HH} {MM} {SS} the time (digits, checked), * any text, {{ and }} the characters {
        and }; every other character stands for itself. The whole file name must match, and
        the pattern must hold {camera}, {yyyy}, {mm} and {dd}. The default,
        "{camera}_{yyyy}{mm}{dd}_{HH}{MM}{SS}*", reads CH01_20240315_120000.mp4.
    -j, --jobs N
        With --each, join N groups at once (1 to 99; 1 by default), each in a process of its
        own: the playback library's ports belong to a whole process.
    -q, --quiet
        Print nothing but errors.
    -h, --help
        Print this text.

EXIT STATUS
    0   The join is complete (with --check: the run would start).
    1   The run ended incomplete or failed: a recording was left out or cut short, a write
        failed, or @enders@ ended it before the last recording.
        The reason, and where what was written is kept, are printed on stderr. Also a join
        whose --report json could not be written to standard output.
    2   Bad usage, or nothing was written: fewer than two recordings, not enough free
        space, a folder that cannot be made, OUT cannot be created (a folder without write
        permission, a name too long, a read-only OUT), OUT exists and --overwrite was not
        given, OUT is one of the recordings, OUT is being written by another run, OUT exists
        and is not a regular file, a recording is listed more than once (by its path or
        through a link), or none of the recordings could be joined; OUT is "-", an existing
        folder or device, or in a folder that is a link to nothing; a relative path while
        the current folder is gone; or --check could not write to standard output.

EXAMPLES
)";

// Replaces the markers from left to right in a copy of kHelpText. For "@copy@" starting at
// position p, end is p + 5, the name passed on has 4 characters, and all 6 characters give way to
// the words, even when these are empty.
std::string HelpText() {
    std::string text = kHelpText;
    for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
        const std::size_t end = text.find('@', at + 1);
        if (end == std::string::npos) break;
        const std::string words = HelpSystemWords(text.substr(at + 1, end - at - 1));
        text.replace(at, end - at + 1, words);
        // Moving past the inserted words keeps an "@" in them from being read as a marker, and
        // also keeps the loop going forward.
        at += words.size();
    }
    // The examples are added after the replacing, so an "@" in them is printed unchanged.
    return text + kHelpExamples;
}

}  // namespace corvane::tools
