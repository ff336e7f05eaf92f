/*
 * Turns the size limit and the per-part records of a split join into refusals, an exit status, and
 * text or JSON reports. A limit carries both its size and its source, so later wording can name
 * --max-size or the file system. Time ranges are filled into the part records first, and the
 * report functions then only read them, as they do each part's run outcome. Reports on finished
 * parts look up file sizes on disk as they are built, while the planned ones rely on the estimates
 * alone.
 */
#include "tools/join_parts.h"

#include <algorithm>

#include "common/cli_texts.h"
#include "common/size_limit_text.h"
#include "engine/join_parts.h"
#include "platform/file_io.h"
#include "tools/join_report.h"
#include "tools/json_text.h"

namespace corvane::tools {

JoinLimit LimitFor(std::int64_t fileSystemLargest, std::int64_t maxSize) {
    JoinLimit limit;
    limit.bytes = engine::SmallerLimit(fileSystemLargest, maxSize);
    // Without the test for >= 0, two absent limits (-1 and -1) would compare equal and be blamed
    // on --max-size. On a tie, --max-size is named as the source.
    limit.fromMaxSize = maxSize >= 0 && limit.bytes == maxSize;
    return limit;
}

std::string OverMaxSizeText(std::int64_t total, std::int64_t maxSize) {
    return "the joined file would be " + common::CliSize(total) + ", more than --max-size (" +
           common::CliSize(maxSize) + ")" + kSplitHint + "; nothing was written";
}

std::string RecordingOverLimitText(const std::string& path, std::int64_t size,
                                   const JoinLimit& limit, const std::string& folder) {
    // `folder` matters only when the limit comes from the file system; a --max-size refusal does
    // not mention it.
    const std::string why = limit.fromMaxSize ? "--max-size is " + common::CliSize(limit.bytes)
                                              : common::TooLargeText(folder, limit.bytes);
    return path + " alone is " + common::CliSize(size) + " (" + why +
           "): a join is split only between recordings, so no part can hold it; nothing was "
           "written";
}

void SetPartTimes(PartOutcome& part, const std::vector<RecordingFacts>& facts) {
    for (const RecordingFacts& f : facts) {
        // A recording with a problem or without a known start adds nothing, so a part with no
        // usable recording keeps both times unset.
        if (f.problem || !f.startUs) continue;
        if (!part.fromUs) part.fromUs = *f.startUs;
        const std::int64_t end = *f.startUs + (f.durationMs ? *f.durationMs * 1000LL : 0);
        // The latest end wins, not the last recording's: one from 0 to 10 min followed by one from
        // 5 to 7 min leaves the end at 10 min. An unknown duration counts as zero. Times already
        // in `part` are kept and widened, not reset.
        part.toUs = part.toUs ? std::max(*part.toUs, end) : end;
    }
}

int PartsExitStatus(const std::vector<PartOutcome>& parts) {
    const bool allComplete = std::all_of(parts.begin(), parts.end(), [](const PartOutcome& p) {
        return p.started && p.exitStatus == 0;
    });
    // Must come before the check for kept files, since it alone gives 0. An empty list also
    // returns 0 here, because all_of holds for no elements.
    if (allComplete) return 0;
    const bool nothingKept = std::all_of(parts.begin(), parts.end(), [](const PartOutcome& p) {
        return !p.started || p.outcome.writtenPath.empty();
    });
    // One complete part followed by one never started gives 1, as the first left a file; a single
    // failed part with no written path gives 2.
    return nothingKept ? 2 : 1;
}

namespace {

std::string PartStatus(const PartOutcome& part) {
    return part.started ? OutcomeStatusId(part.outcome) : "not-started";
}

std::string TimeOrDash(const std::optional<std::int64_t>& us) {
    return us ? IsoTimeUtc(*us) : std::string("-");
}

}  // namespace

std::string PartsText(const std::vector<PartOutcome>& parts, const JoinLimit& limit) {
    std::string text = "joined in " + std::to_string(parts.size()) + " parts of at most " +
                       common::CliSize(limit.bytes) +
                       (limit.fromMaxSize ? " (--max-size)" : " (the file system's largest file)") +
                       ":";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const PartOutcome& p = parts[i];
        // -1 stands for a part that left no file; the row then says "nothing written" and shows
        // the planned path instead.
        const std::int64_t size = p.started && !p.outcome.writtenPath.empty()
                                      ? platform::QueryFileSize(p.outcome.writtenPath)
                                      : -1;
        text += "\n  part " + std::to_string(i + 1) + ": " + TimeOrDash(p.fromUs) + " to " +
                TimeOrDash(p.toUs) + ", " + std::to_string(p.paths.size()) + " recording" +
                (p.paths.size() == 1 ? "" : "s") + ", " +
                (size >= 0 ? common::CliSize(size) : std::string("nothing written")) + ", " +
                PartStatus(p) + ": " +
                (p.started && !p.outcome.writtenPath.empty() ? p.outcome.writtenPath : p.destPath);
    }
    return text;
}

std::string PartsJson(const std::vector<PartOutcome>& parts, const JoinLimit& limit,
                      const std::string& destination) {
    // The first part in order that is not "complete" gives the whole report its status, so a
    // failed part 2 outranks a part 3 that was not started.
    const auto notWhole = std::find_if(parts.begin(), parts.end(), [](const PartOutcome& p) {
        return PartStatus(p) != "complete";
    });
    std::string json =
        "{\"status\": " + JsonString(notWhole == parts.end() ? "complete" : PartStatus(*notWhole)) +
        ", \"destination\": " + JsonString(destination) +
        ", \"limit\": " + std::to_string(limit.bytes) +
        ", \"limit_from\": " + JsonString(limit.fromMaxSize ? "max-size" : "file-system") +
        ", \"parts\": [";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const PartOutcome& p = parts[i];
        // The conditional yields a temporary string, which this const reference keeps alive to the
        // end of the loop pass.
        const std::string& written = p.started ? p.outcome.writtenPath : std::string();
        json += (i ? ",\n  {" : "\n  {") + std::string("\"part\": ") + std::to_string(i + 1) +
                ", \"path\": " + JsonString(p.destPath) +
                ", \"written\": " + (written.empty() ? "null" : JsonString(written)) +
                ", \"status\": " + JsonString(PartStatus(p)) + ", \"start_time\": " +
                JsonStringOrNull(p.fromUs ? std::optional(IsoTimeUtc(*p.fromUs)) : std::nullopt) +
                ", \"end_time\": " +
                JsonStringOrNull(p.toUs ? std::optional(IsoTimeUtc(*p.toUs)) : std::nullopt) +
                ", \"size\": " +
                (written.empty() ? "null" : std::to_string(platform::QueryFileSize(written))) +
                ", \"estimate\": " + std::to_string(p.estimate) + ", \"recordings\": [";
        for (std::size_t k = 0; k < p.paths.size(); ++k)
            json += (k ? ", " : "") + JsonString(p.paths[k]);
        // The part's report goes in unquoted as nested JSON, so it must already be a valid JSON
        // value.
        json += "], \"report\": " + (p.report.empty() ? std::string("null") : p.report) + "}";
    }
    return json + "]}\n";
}

std::string PlannedPartsJson(const std::vector<PartOutcome>& parts) {
    if (parts.empty()) return "null";
    std::string json = "[";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const PartOutcome& p = parts[i];
        // The std::string wrapper is needed because two character pointers cannot be added. Here
        // "recordings" is a count, while PartsJson lists the paths.
        json += (i ? ", {" : "{") + std::string("\"part\": ") + std::to_string(i + 1) +
                ", \"path\": " + JsonString(p.destPath) +
                ", \"recordings\": " + std::to_string(p.paths.size()) +
                ", \"estimate\": " + std::to_string(p.estimate) + ", \"start_time\": " +
                JsonStringOrNull(p.fromUs ? std::optional(IsoTimeUtc(*p.fromUs)) : std::nullopt) +
                ", \"end_time\": " +
                JsonStringOrNull(p.toUs ? std::optional(IsoTimeUtc(*p.toUs)) : std::nullopt) + "}";
    }
    return json + "]";
}

std::string PlannedPartsText(const std::vector<PartOutcome>& parts) {
    std::string text = "Joined in " + std::to_string(parts.size()) + " parts:\n";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const PartOutcome& p = parts[i];
        text += "  part " + std::to_string(i + 1) + ": " + p.destPath + ", " +
                std::to_string(p.paths.size()) + " recording" + (p.paths.size() == 1 ? "" : "s") +
                ", at most " + common::CliSize(p.estimate) + ", " + TimeOrDash(p.fromUs) + " to " +
                TimeOrDash(p.toUs) + "\n";
    }
    return text;
}

}  // namespace corvane::tools
