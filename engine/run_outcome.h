#pragma once
// The outcome of a run, as the engine names it (the types live in common/ with their words).
#include "common/run_outcome.h"

namespace corvane::engine {

using common::RecordingIssue;
using common::RecordingProblem;
using common::RecordingResult;
using common::RunOutcome;
using common::RunStatus;

}  // namespace corvane::engine
