#pragma once
// corvane-join --each camera-day: the recordings found in the sources, grouped by camera and
// day, each group joined into FOLDER/CAMERA_YYYYMMDD.mp4 by a run of its own.
#include <atomic>
#include <string>
#include <vector>

#include "tools/join_args.h"

namespace corvane::tools {

// Every file named by `sources` (files as they are, folders searched through, the folder
// `skip` and what is under it left out), as full paths in name order per folder.
std::vector<std::string> CollectSources(const std::vector<std::string>& sources,
                                        const std::string& cwd, const std::string& skip);

// Runs the groups (o.jobs at once, each in a process of its own), shows their progress,
// prints the summary table (and with --report json the report) and gives the exit status.
// `interrupts` counts Ctrl-C (the caller has it counted): the first starts no further group, the
// second stops the groups in hand at once.
int RunEach(const JoinOptions& o, const std::string& cwd, std::atomic<int>& interrupts);

}  // namespace corvane::tools
