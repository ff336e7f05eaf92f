#pragma once
// corvane-join's command line: what it asks for, and where the joined file goes.
#include <string>
#include <vector>

namespace corvane::tools {

struct JoinOptions {
    std::string output;                   // -o: the joined file as typed
    std::vector<std::string> recordings;  // as typed, in the order given
    bool keepOrder = false;               // join in the order given, not in name order
    bool quiet = false;                   // nothing but errors on stderr
    bool check = false;                   // list and check, write nothing
    bool json = false;                    // --report json
    bool html = false;                    // --report html: the hand-over report beside OUT
    bool help = false;
    bool hash = false;       // --hash sha256
    bool overwrite = false;  // --overwrite, -y: an existing OUT may be replaced by a whole join
    bool mp4 = false;        // --mp4: also a standard MP4 beside OUT
    bool mp4Only = false;    // --mp4-only: OUT is a standard MP4, and no recorder file is kept
    int pauseMs = 0;         // the pause after each 100 KiB chunk and after each recording (none)
    // --each camera-day: the recordings are sources (files or folders), grouped by camera and
    // day into --into FOLDER, by the names' --pattern, -j groups at once.
    std::string each;
    std::string into;
    std::string pattern;
    int jobs = 1;
};

struct ParsedArgs {
    JoinOptions options;
    std::string error;  // set for bad usage
};

// Parses the arguments after the program name. Options and recordings may come in any order;
// "--" ends the options.
ParsedArgs ParseJoinArgs(const std::vector<std::string>& args);

// Where the run writes: the folder as NormalizeFolder gives it and the name without ".mp4"
// (the engine adds it).
struct Destination {
    std::string folder;
    std::string name;
};

// Splits OUT into folder and name: a relative folder part is taken from `cwd`, no folder part
// is `cwd` itself; one trailing ".mp4" is dropped from the name when something is left.
Destination SplitOutput(const std::string& output, const std::string& cwd);

// `path` as a full path: a relative one is taken from `cwd` (no link is resolved).
std::string FullPath(const std::string& path, const std::string& cwd);

// The one-line usage shown after a usage error, and the manual page that --help prints: its
// body, then the examples in the form of the system's own shell (one file per OS).
extern const char kUsageText[];
extern const char kHelpText[];
extern const char kHelpExamples[];
// The help's sentences that differ by system (how a run is stopped or killed, how a checksum
// is checked), named by the @name@ marks in kHelpText; in the same file as the examples.
std::string HelpSystemWords(const std::string& name);
// The whole page --help prints: kHelpText with the system's words, then the examples.
std::string HelpText();

}  // namespace corvane::tools
