#pragma once
// The command line's words: plain sentences for a terminal, beside the window's (run_texts.h),
// which stay as the window shows them.
#include <cstdint>
#include <string>

#include "common/run_outcome.h"

namespace corvane::common {

// A size in the usual decimal units with one decimal: "512 B", "1.5 kB", "2.9 MB", "1.3 GB".
std::string CliSize(std::int64_t bytes);

// What the command line knows when it refuses a start.
struct CliRefusalFacts {
    std::int64_t total = 0;         // the listed total
    std::int64_t freeBytes = -1;    // free on the destination's volume, -1 unknown
    std::int64_t largestFile = -1;  // the largest file its file system holds, -1 no limit
    std::string folder;             // the destination folder
    std::string systemError;        // why the folder could not be made, when known
    std::string duplicate;          // the file listed more than once, when that is the refusal
};
std::string CliRefusalText(StartRefusal refusal, const CliRefusalFacts& facts);

// Why a recording was left out or cut short, or what a note tells of it, with its detail:
// "it holds nothing that can be played (left out)", "the file could not be opened (Permission
// denied) (left out)", "its header says MPEG-2 but it holds H.264", "it was still being
// written; joined up to 640 bytes (640 B)".
std::string CliIssueText(const RecordingIssue& issue);

// Where what the run wrote is: OUT in place (whole or not, replacing an earlier file or not),
// a file kept beside an earlier OUT that stays unchanged, or nothing.
std::string CliOnDiskText(const RunOutcome& outcome);

// The end of a run in one sentence (and one line per recording left out or cut short), the
// system's reason given once. A cancel that came too late to change anything is said so.
std::string CliOutcomeText(const RunOutcome& outcome);

// Said when Ctrl-C is acted on.
inline constexpr char kCliStoppingAfterText[] =
    "stopping after the recording in hand (Ctrl-C again stops at once)";
inline constexpr char kCliStoppingNowText[] = "stopping at once";

// True when a cancel came too late to change anything: every recording was joined in full.
bool CancelCameTooLate(const RunOutcome& outcome);

}  // namespace corvane::common
