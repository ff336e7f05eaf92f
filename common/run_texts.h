#pragma once
// The words for a run's outcome and for a start that is refused, written once for the window
// and the command line.
#include <string>

#include "common/run_outcome.h"

namespace corvane::common {

// After a complete run, and after one the user cancelled.
inline constexpr char kRunOkText[] = "Corvane Files is OK.";
inline constexpr char kRunCancelledText[] = "Break the Corvane Files!!";

// Why a recording was left out or cut short, in a few words.
const char* ProblemText(RecordingProblem problem);

// What went wrong in a run that did not join everything: the destination, the recordings and
// their reasons. Empty for a complete run and for one stopped from outside.
std::string FailureText(const RunOutcome& outcome);

}  // namespace corvane::common
