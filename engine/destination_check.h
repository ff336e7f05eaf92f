#pragma once
// Whether a run can write its destination, asked once for the run, `corvane-join --check`
// and the window alike: the destination (or the partial file the run writes first) is one of
// the sources, exists and is not a regular file, is being written by another run, exists and
// may not be replaced, or exists and may not be written.
#include <optional>
#include <string>
#include <vector>

#include "common/run_outcome.h"

namespace corvane::engine {

struct DestinationVerdict {
    std::optional<common::RunStatus> refusal;  // none: the run may write it
    std::string source;                        // for RefusedSameAsSource: which one
    std::string reason;  // for DestinationFailed: the system's words (a read-only file)
};

// Changes nothing on disk: the busy test looks at the partial file's lock without taking it.
// `replaceAllowed` is the user's word that an existing destination may be replaced (the
// window's question, --overwrite); without it an existing file is refused (DestinationExists,
// the one refusal an answer can lift, so it comes last: a file that may not be written, or
// one of the sources, is refused first).
DestinationVerdict CheckDestination(const std::string& destPath,
                                    const std::vector<std::string>& sources, bool replaceAllowed);

}  // namespace corvane::engine
