#pragma once
// --report html: the hand-over report of a run of corvane-join, written beside the file that
// holds the join (engine/handover_report.h).
#include <cstdint>
#include <string>
#include <vector>

#include "common/run_outcome.h"
#include "engine/handover_report.h"
#include "tools/join_hashes.h"
#include "tools/recording_facts.h"

namespace corvane::tools {

struct JoinHandover {
    std::vector<std::string> paths;  // join order
    std::vector<std::int64_t> sizes;
    std::vector<RecordingFacts> facts;  // read before the run; may be empty
    common::RunOutcome outcome;
    const HashReport* hashes = nullptr;  // with --hash
    std::int64_t startedUs = 0;
    std::int64_t endedUs = 0;
    // A join in parts: every part's file, listed among the files written.
    std::vector<engine::HandoverFile> parts;
};

// Writes the report; `written` gets its path. Empty when written (or when the run kept no file
// to report on: `written` stays empty then), else the trouble in words.
std::string WriteJoinHandover(const JoinHandover& run, std::string& written);

}  // namespace corvane::tools
