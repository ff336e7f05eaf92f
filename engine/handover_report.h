#pragma once
// The hand-over report: one self-contained HTML page beside a joined file that tells whoever
// receives the footage what it holds — the timeline of the recordings, each recording's
// times, size, gap and fate (and SHA-256 when the run computed it), the outcome in words, the
// files written, and which program made it, when and where. It holds no script and refers to
// nothing outside itself; its Content-Security-Policy forbids scripts should any get in, and
// every name in it is escaped.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/run_outcome.h"
#include "engine/recording_times.h"

namespace corvane::engine {

struct HandoverRecording {
    std::string path;
    std::int64_t size = 0;                // as listed
    std::optional<RecordingTimes> times;  // none: the library did not open it
    // Why the run would leave it out, in the front end's words, as known before the run
    // (the run's own issues come from the outcome).
    std::string leftOutBefore;
    std::optional<std::string> sha256;  // when the run read it whole and hashed it
};

struct HandoverFile {
    std::string what;  // "Joined recording", "Checksum file", ...
    std::string path;
    std::int64_t size = 0;
    std::string sha256;  // empty when not computed
};

struct HandoverFacts {
    common::RunOutcome outcome;
    std::string outcomeText;                    // the outcome in the front end's words
    std::vector<HandoverRecording> recordings;  // in join order
    std::vector<HandoverFile> files;
    bool hashed = false;  // the run computed SHA-256 checksums
    std::string program;  // "corvane-join", "Corvane Files (window)"
    std::string version;
    std::string machine;         // the computer's name
    std::string system;          // "Linux 6.1", "Windows"
    std::int64_t startedUs = 0;  // when the run began and ended, µs since 1970 (UTC)
    std::int64_t endedUs = 0;
};

// The report's name beside the file that holds the join: "NAME (report).html" for NAME.mp4
// (or for "NAME (incomplete).mp4", "NAME (incomplete) (report).html").
std::string HandoverReportPath(const std::string& joinedPath);

std::string HandoverHtml(const HandoverFacts& facts);

// The wall clock now, µs since 1970, for the report's times (only printed, never waited on).
std::int64_t HandoverClockUs();

// What happened to each recording, in plain words: joined in full, left out and why, cut
// short, not reached.
std::vector<std::string> RecordingFates(const HandoverFacts& facts);

}  // namespace corvane::engine
