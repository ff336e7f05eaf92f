#pragma once
// The words for a run's outcome and for a start that is refused, written once for the window
// and the command line.
#include <cstdint>
#include <string>

#include "common/run_outcome.h"

namespace corvane::common {

// After a complete run, and after one the user cancelled.
inline constexpr char kRunOkText[] = "Corvane Files is OK.";
inline constexpr char kRunCancelledText[] = "Break the Corvane Files!!";
// Follows the window's report of a run that left recordings out.
inline constexpr char kListKeptText[] = "\n\nThe list is kept so you can act on it.";

// The window's question before a run into an existing file, and what its progress bar says
// once Cancel was pressed.
std::string ReplaceQuestionText(const std::string& destPath);
inline constexpr char kStoppingAfterRecordingText[] = "Stopping after the recording in hand...";

// Why a recording was left out or cut short, in a few words.
const char* ProblemText(RecordingProblem problem);
// The same with its detail where the problem has one: "the file could not be opened
// (Permission denied) (left out)".
std::string IssueText(const RecordingIssue& issue);

// The details the run and the checks give: a file the system would not open, a header that
// names another codec than its stream ("its header says MPEG-2 but it holds H.264"), and
// where a recording that was still being written was joined up to (bytes).
std::string CannotOpenDetail(const std::string& systemReason);
std::string HeaderDisagreesDetail(std::uint8_t headerCodec, std::uint8_t streamCodec);
std::string StillGrowingDetail(std::int64_t joinedUpTo);

// The notes of a complete run (headers that disagree with their streams), one line each
// after a line break; empty when there are none.
std::string NotesText(const RunOutcome& outcome);
// What the window tells after "Corvane Files is OK.", in a box of its own: where the join is
// when it was kept under another name ("NAME (2).mp4"), that it replaced the earlier file, and
// the notes; empty when there is nothing to tell.
std::string CompleteRunNotesText(const RunOutcome& outcome);

// "An earlier run's unfinished NAME.mp4.partial was kept as NAME (incomplete).mp4.", with a
// line break before it; empty when the run found none.
std::string StaleKeptText(const RunOutcome& outcome);

// The refusal of a list that names one file twice, naming it once.
std::string DuplicateRefusalText(const std::string& path);
// The listed recording a refusal of the destination names when it is the file the run writes
// before the join is whole (the destination's name and ".partial"); empty otherwise.
std::string PartialNameSource(const RunOutcome& outcome);

// What the run left on disk: which file holds the new join (complete or incomplete), whether
// the earlier file of the destination's name is still there as it was, or that nothing was
// kept.
std::string OnDiskText(const RunOutcome& outcome);

// What went wrong in a run that did not join everything: the destination, the recordings and
// their reasons. Empty for a complete run and for one stopped from outside.
std::string FailureText(const RunOutcome& outcome);

// The message for a start that is refused. `totalText` is the listed total as the window shows
// it (FormatSize), `folder` the destination folder, `example` a full folder path to show
// when the folder is not one; the low-space message is made of the settings file's two
// prompt texts around the total. `largestFile` is the largest file the folder's file system
// holds, for a join that cannot fit in one.
std::string StartRefusalText(StartRefusal refusal, const std::string& totalText,
                             const std::string& folder, const std::string& example,
                             std::int64_t largestFile = -1);

}  // namespace corvane::common
