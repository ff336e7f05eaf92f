#pragma once
// corvane-join's joins in parts (--split-at-limit, --max-size): the limit a joined file must
// fit, the words for a join or a recording over it, and what the parts became, as text and as
// JSON. The plan itself is the engine's (engine/join_parts.h); each part is a run of its own.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/run_outcome.h"
#include "tools/recording_facts.h"

namespace corvane::tools {

// The largest file a join may give, and where the limit comes from.
struct JoinLimit {
    std::int64_t bytes = -1;   // -1: none
    bool fromMaxSize = false;  // --max-size (else the folder's file system)
};
// The smaller of the file system's largest file and --max-size (either -1 for none).
JoinLimit LimitFor(std::int64_t fileSystemLargest, std::int64_t maxSize);

// "the joined file would be 4.7 GB, more than --max-size (700 MB); --split-at-limit joins it in
// parts; nothing was written"
std::string OverMaxSizeText(std::int64_t total, std::int64_t maxSize);
// The hint added to the file system's refusal without --split-at-limit.
inline constexpr char kSplitHint[] = " (--split-at-limit joins it in parts)";
// A recording larger than the limit on its own: no part can hold it.
std::string RecordingOverLimitText(const std::string& path, std::int64_t size,
                                   const JoinLimit& limit, const std::string& folder);

// One part of a join in parts.
struct PartOutcome {
    std::string destPath;                // NAME.mp4, NAME (part 2).mp4, ...
    std::vector<std::string> paths;      // its recordings, in join order
    std::int64_t estimate = 0;           // the sum of their sizes
    std::optional<std::int64_t> fromUs;  // its first joined recording's start
    std::optional<std::int64_t> toUs;    // its last joined recording's end
    bool started = false;
    common::RunOutcome outcome;  // its run's, once started
    int exitStatus = -1;         // its run's exit status, once started
    std::string report;          // its run's own JSON report, when asked for
};

// The time range of a part from what is known of its recordings (facts in the part's order):
// the first start and the last end of the recordings the run would take.
void SetPartTimes(PartOutcome& part, const std::vector<RecordingFacts>& facts);

// 0 when every part is complete; 2 when no part left anything on disk; 1 otherwise.
int PartsExitStatus(const std::vector<PartOutcome>& parts);

// The parts as a table for stderr: each part's file, time range, size and recordings.
std::string PartsText(const std::vector<PartOutcome>& parts, const JoinLimit& limit);
// The report of a join in parts: "status" (complete, or the first part's that was not),
// "destination" (OUT), "limit" and "limit_from" (max-size, file-system), and "parts", each
// with "part", "path", "written", "status" ("not-started" for a part never begun),
// "start_time", "end_time", "size", "estimate", "recordings" and "report" (its own run's).
std::string PartsJson(const std::vector<PartOutcome>& parts, const JoinLimit& limit,
                      const std::string& destination);

// The parts --check plans: JSON (an array, or null for a join in one file) and text lines.
std::string PlannedPartsJson(const std::vector<PartOutcome>& parts);
std::string PlannedPartsText(const std::vector<PartOutcome>& parts);

}  // namespace corvane::tools
