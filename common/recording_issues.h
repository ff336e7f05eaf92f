#pragma once
// The outcome's issues laid beside the recordings of a run, for the reports that list them.
#include <optional>
#include <string>
#include <vector>

#include "common/run_outcome.h"

namespace corvane::common {

using IssuesByRecording = std::vector<std::optional<RecordingIssue>>;

// The problems (or, with `notes`, the notes) of each recording of `paths`: each of the
// outcome's issues goes to the first recording of its path that has none yet (a path may be
// listed twice).
IssuesByRecording IssuesOf(const RunOutcome& outcome, const std::vector<std::string>& paths,
                           bool notes);

}  // namespace corvane::common
