/*
 * Turns the record of a finished join into an HTML page and writes it to a path derived from the
 * joined file's. WriteJoinHandover is the way in: it gives up early when the outcome names no
 * written file, and FactsOf relies on that, since it lists the joined file without checking its
 * path.
 */
#include "tools/join_handover.h"

#include "common/cli_texts.h"
#include "common/program_version.h"
#include "engine/handover_report.h"
#include "engine/text_file.h"
#include "platform/file_io.h"
#include "platform/machine_name.h"

namespace corvane::tools {

namespace {

// The page's facts: the recordings as the run listed them, the outcome in the command line's
// words, and the files it left (the join, and its checksum file with --hash).
engine::HandoverFacts FactsOf(const JoinHandover& run) {
    engine::HandoverFacts facts;
    facts.outcome = run.outcome;
    facts.outcomeText = common::CliOutcomeText(run.outcome);
    facts.hashed = run.hashes != nullptr;
    // The paths set the count and the other lists are matched to them by index. Those may be
    // shorter, so each is checked first: with three paths and two sizes, the third recording is
    // given size 0.
    for (std::size_t i = 0; i < run.paths.size(); ++i) {
        engine::HandoverRecording r;
        r.path = run.paths[i];
        r.size = i < run.sizes.size() ? run.sizes[i] : 0;
        if (i < run.facts.size()) {
            const RecordingFacts& f = run.facts[i];
            if (f.info || f.startUs || f.durationMs)
                r.times = static_cast<engine::RecordingTimes>(f);
            if (f.problem) r.leftOutBefore = common::CliIssueText({f.path, *f.problem, f.detail});
        }
        if (run.hashes != nullptr && i < run.hashes->sources.size())
            r.sha256 = run.hashes->sources[i];
        facts.recordings.push_back(std::move(r));
    }
    const std::string& joined = run.outcome.writtenPath;
    facts.files.push_back(
        {run.outcome.writtenComplete ? "Joined recording" : "Joined recording (incomplete)", joined,
         platform::QueryFileSize(joined),
         run.hashes != nullptr ? run.hashes->joined : std::string()});
    // Must be the name WriteSidecar in join_main.cpp forms, such as day.mp4.sha256 for day.mp4.
    // Writing it can fail without ending the run, hence the look on disk before it is listed.
    const std::string sidecar = joined + ".sha256";
    if (run.hashes != nullptr && !run.hashes->joined.empty() && platform::FileExists(sidecar))
        facts.files.push_back({"Checksum file (sha256sum -c)", sidecar,
                               platform::QueryFileSize(sidecar), std::string()});
    facts.files.insert(facts.files.end(), run.parts.begin(), run.parts.end());
    facts.program = "corvane-join";
    facts.version = common::ProgramVersion();
    facts.machine = platform::MachineName();
    facts.system = platform::SystemName();
    facts.startedUs = run.startedUs;
    facts.endedUs = run.endedUs;
    return facts;
}

}  // namespace

std::string WriteJoinHandover(const JoinHandover& run, std::string& written) {
    // Cleared before the early return, so that a string used before cannot pass an old path off as
    // this run's report.
    written.clear();
    if (run.outcome.writtenPath.empty()) return {};
    const std::string path = engine::HandoverReportPath(run.outcome.writtenPath);
    const std::string failed = engine::WriteTextFile(path, engine::HandoverHtml(FactsOf(run)));
    if (failed.empty()) written = path;
    return failed;
}

}  // namespace corvane::tools
