#pragma once
// Whether a run can write its destination, asked once for the run, `corvane-join --check`
// and the window alike: the destination (or the partial file the run writes first) is one of
// the sources, exists and is not a regular file, or is being written by another run.
#include <optional>
#include <string>
#include <vector>

#include "common/run_outcome.h"

namespace corvane::engine {

struct DestinationVerdict {
    std::optional<common::RunStatus> refusal;  // none: the run may write it
    std::string source;                        // for RefusedSameAsSource: which one
};

// Changes nothing on disk: the busy test looks at the partial file's lock without taking it.
DestinationVerdict CheckDestination(const std::string& destPath,
                                    const std::vector<std::string>& sources);

}  // namespace corvane::engine
