#pragma once
// corvane-join's reports: the outcome of a run and the check before one, as JSON or as text.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/run_outcome.h"
#include "tools/join_hashes.h"
#include "tools/join_parts.h"
#include "tools/recording_facts.h"

namespace corvane::tools {

// The recordings named by the engine's outcome after a run that Ctrl-C ended: those after the
// one in hand (index `inHand` of the join order) get NotReached when they have no problem yet.
void MarkNotReachedAfter(common::RunOutcome& outcome, int inHand);

// The words for the end of a run: the command line's (common/cli_texts.h).
std::string OutcomeText(const common::RunOutcome& outcome);
// The report's status: StatusId, or "cancelled" for a run that Ctrl-C ended after a recording
// (not for one whose Ctrl-C came after every recording was joined).
std::string OutcomeStatusId(const common::RunOutcome& outcome);

// The JSON report of a run. `paths` and `listedSizes` are the join order as asked; `facts` may
// be empty (nothing known of the recordings).
// With `hashes` (--hash sha256) the report gives the joined file's SHA-256 and each
// recording's (null where the run did not read it whole).
std::string RunReportJson(const common::RunOutcome& outcome, const std::vector<std::string>& paths,
                          const std::vector<std::int64_t>& listedSizes,
                          const std::vector<RecordingFacts>& facts,
                          const HashReport* hashes = nullptr);

// The JSON report of a run refused before it started.
std::string RefusalJson(common::StartRefusal refusal, const std::string& message,
                        const std::string& destination, const std::vector<std::string>& paths,
                        const std::vector<std::int64_t>& listedSizes);

// What --check finds.
struct CheckResult {
    std::vector<RecordingFacts> facts;  // in join order
    std::vector<std::int64_t> listedSizes;
    std::int64_t total = 0;
    std::int64_t freeBytes = -1;
    std::string folder;
    std::string destination;
    common::StartRefusal refusal = common::StartRefusal::None;
    // The run's own refusals (engine::CheckDestination, or no recording to join).
    std::optional<common::RunStatus> destinationRefusal;
    std::string message;    // why the run would not start, in the program's words
    std::string staleKept;  // where an earlier run's partial file would be kept; empty: none
    std::string mp4;        // with --mp4 or --mp4-only: whether the MP4 can be made, and its audio
    std::vector<PartOutcome> parts;  // a join in parts (--split-at-limit): the parts planned
    bool WouldStart() const { return refusal == common::StartRefusal::None && !destinationRefusal; }
};

std::string CheckJson(const CheckResult& check);
std::string CheckText(const CheckResult& check);

}  // namespace corvane::tools
