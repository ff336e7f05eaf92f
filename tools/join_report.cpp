/*
 * Turns the result of a join, or of the check before one, into text: JSON built by appending
 * strings, or plain lines. The JSON builders for a finished run, a refused one and a check write
 * their own head fields and share RecordingsJson for the array at the end. That helper reads
 * parallel vectors by index, so a caller first lines up sizes, issues and facts with the paths. A
 * value that is not known is written as null, while the hash fields appear only when hashes are
 * passed. MarkNotReachedAfter changes the outcome itself, so it has to run before the report is
 * built.
 */
#include "tools/join_report.h"

#include "common/cli_texts.h"
#include "common/codec_names.h"
#include "common/mp4_texts.h"
#include "common/recording_issues.h"
#include "common/run_texts.h"
#include "engine/write_file_thread.h"
#include "platform/file_io.h"
#include "tools/json_text.h"

namespace corvane::tools {

using common::RecordingProblem;
using common::RunOutcome;
using common::RunStatus;

namespace {

// Null facts and facts without a start both give no value, so callers can pass the pointer
// unchecked.
std::optional<std::string> StartTime(const RecordingFacts* f) {
    if (f == nullptr || !f->startUs) return std::nullopt;
    return IsoTimeUtc(*f->startUs);
}

// Dividing by 1000.0 keeps the milliseconds as a fraction: 1500 becomes 1.5, later printed as
// 1.500.
std::optional<double> Duration(const RecordingFacts* f) {
    if (f == nullptr || !f->durationMs) return std::nullopt;
    return *f->durationMs / 1000.0;
}

using common::IssuesOf;
using Issues = common::IssuesByRecording;

std::optional<std::string> IssueTextOf(const std::optional<common::RecordingIssue>& issue) {
    if (!issue) return std::nullopt;
    return common::CliIssueText(*issue);
}

// Walks the paths and reads the other vectors at the same index. `listedSizes`, `problems` and
// `notes` need one entry per path. `appended` needs them only without `checkFields`: the check
// passes an empty vector, and its objects leave that key out and carry the codec, picture and
// continuation keys instead.
std::string RecordingsJson(const std::vector<std::string>& paths,
                           const std::vector<std::int64_t>& listedSizes,
                           const std::vector<std::int64_t>& appended, const Issues& problems,
                           const Issues& notes, const std::vector<RecordingFacts>& facts,
                           bool checkFields, const HashReport* hashes = nullptr) {
    // Facts count only when there is one for each path. With any other number `f` stays null and
    // the keys taken from facts become null, which also keeps `gaps` and `continues` from being
    // read while they are empty.
    const bool haveFacts = facts.size() == paths.size();
    const auto gaps = haveFacts ? GapsToNext(facts) : std::vector<std::optional<double>>();
    const auto continues =
        haveFacts ? ContinuesPrevious(facts) : std::vector<std::optional<bool>>();
    std::string json = "[";
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const RecordingFacts* f = haveFacts ? &facts[i] : nullptr;
        // The separator goes before each object but the first, so no comma trails after the last
        // one.
        json += i == 0 ? "\n    {" : ",\n    {";
        json += "\"path\": " + JsonString(paths[i]);
        json += ", \"listed_size\": " + std::to_string(listedSizes[i]);
        if (!checkFields) json += ", \"bytes_appended\": " + std::to_string(appended[i]);
        const std::optional<common::RecordingIssue>& problem = problems[i];
        json += ", \"problem\": " +
                JsonStringOrNull(problem ? std::optional<std::string>(ProblemId(problem->problem))
                                         : std::nullopt);
        json += ", \"problem_text\": " + JsonStringOrNull(IssueTextOf(problem));
        json += ", \"note\": " + JsonStringOrNull(IssueTextOf(notes[i]));
        json += ", \"start_time\": " + JsonStringOrNull(StartTime(f));
        json += ", \"duration_seconds\": " + JsonSeconds(Duration(f));
        json += ", \"gap_to_next_seconds\": " + JsonSeconds(haveFacts ? gaps[i] : std::nullopt);
        // The list of source hashes may be shorter than the join order; recordings past its end
        // get null.
        if (hashes != nullptr)
            json +=
                ", \"sha256\": " +
                JsonStringOrNull(i < hashes->sources.size() ? hashes->sources[i] : std::nullopt);
        if (checkFields) {
            const bool info = f != nullptr && f->info.has_value();
            json +=
                ", \"video_codec\": " +
                JsonStringOrNull(info ? std::optional(common::VideoCodecName(f->info->videoCodec))
                                      : std::nullopt);
            json +=
                ", \"audio_codec\": " +
                JsonStringOrNull(info ? std::optional(common::AudioCodecName(f->info->audioCodec))
                                      : std::nullopt);
            // A width or height of 0 counts as unknown and is written as null, as it is for a
            // recording without stream info.
            json += ", \"width\": " +
                    (info && f->info->width > 0 ? std::to_string(f->info->width) : "null");
            json += ", \"height\": " +
                    (info && f->info->height > 0 ? std::to_string(f->info->height) : "null");
            const std::string rate =
                info ? RateText(f->info->frameRateNum, f->info->frameRateDen) : std::string();
            // The rate goes in without quotes, so RateText has to return text that is a valid JSON
            // number, or an empty string, which becomes null.
            json += ", \"frame_rate\": " + (rate.empty() ? std::string("null") : rate);
            json += ", \"stream_tag\": " + (info ? std::to_string(f->info->tag) : "null");
            // Three answers are kept apart: true, false, and null when there is no answer or there
            // are no facts.
            const std::optional<bool> c = haveFacts ? continues[i] : std::nullopt;
            json +=
                ", \"continues_previous\": " + std::string(c ? (*c ? "true" : "false") : "null");
        }
        json += "}";
    }
    return json + (paths.empty() ? "]" : "\n  ]");
}

}  // namespace

// Works on the outcome's own recordings, so it adds nothing when that list is empty. The new
// issues go into `outcome` itself, which RunReportJson later passes to IssuesOf.
void MarkNotReachedAfter(RunOutcome& outcome, int inHand) {
    const std::vector<std::string> paths = [&] {
        std::vector<std::string> p;
        for (const common::RecordingResult& r : outcome.recordings) p.push_back(r.path);
        return p;
    }();
    // Taken once before the loop, so the test below sees the problems as they were on entry. The
    // `false` asks for problems and `true` for notes, so a note alone does not keep a recording
    // from being marked.
    const Issues problems = IssuesOf(outcome, paths, false);
    // Starts one past the recording in hand: with `inHand` 2 the first one looked at is index 3. A
    // negative index starts at 0, and testing it before the cast keeps it from turning into a huge
    // unsigned number.
    for (std::size_t i = static_cast<std::size_t>(inHand < 0 ? 0 : inHand + 1); i < paths.size();
         ++i) {
        if (!problems[i]) outcome.issues.push_back({paths[i], RecordingProblem::NotReached});
    }
}

// Only Complete and Incomplete give way to "cancelled"; a run that ended with another status keeps
// that status's id even if it was cancelled as well.
std::string OutcomeStatusId(const RunOutcome& outcome) {
    if (outcome.cancelled && !common::CancelCameTooLate(outcome) &&
        (outcome.status == RunStatus::Complete || outcome.status == RunStatus::Incomplete))
        return "cancelled";
    return StatusId(outcome.status);
}

std::string OutcomeText(const RunOutcome& outcome) {
    return common::CliOutcomeText(outcome);
}

// The standard MP4: null when none was asked for.
std::string Mp4Json(const common::RunOutcome& outcome, const HashReport* hashes) {
    if (outcome.mp4Path.empty()) return "null";
    // The outcome uses an empty string for an absent text; here that becomes null, so a reader can
    // tell it from real text.
    const auto orNull = [](const std::string& text) {
        return JsonStringOrNull(text.empty() ? std::nullopt : std::optional(text));
    };
    std::string json = "{\"path\": " + JsonString(outcome.mp4Path) +
                       ", \"written\": " + orNull(outcome.mp4WrittenPath) +
                       ", \"complete\": " + (outcome.mp4Complete ? "true" : "false") +
                       ", \"audio\": " + JsonString(common::Mp4AudioId(outcome)) +
                       ", \"problem\": " + orNull(outcome.mp4Problem);
    // The key is left out when no hashes were passed, and null when they were but hold none for
    // the MP4.
    if (hashes != nullptr) json += ", \"sha256\": " + orNull(hashes->mp4);
    return json + "}";
}

std::string RunReportJson(const RunOutcome& outcome, const std::vector<std::string>& paths,
                          const std::vector<std::int64_t>& listedSizes,
                          const std::vector<RecordingFacts>& facts, const HashReport* hashes) {
    // The engine's records follow the join order one for one; without them (a run refused
    // before its list was built) nothing was appended.
    std::vector<std::int64_t> sizes = listedSizes;
    std::vector<std::int64_t> appended(paths.size(), 0);
    // Records are matched by position, and only when the counts agree. The engine's listed sizes
    // then replace the ones passed in; otherwise those stay and the appended counts remain 0.
    if (outcome.recordings.size() == paths.size()) {
        for (std::size_t i = 0; i < paths.size(); ++i) {
            sizes[i] = outcome.recordings[i].listedSize;
            appended[i] = outcome.recordings[i].appended;
        }
    }
    std::string json = "{\n";
    json += "  \"status\": " + JsonString(OutcomeStatusId(outcome)) + ",\n";
    json += "  \"destination\": " + JsonString(outcome.destPath) + ",\n";
    json += "  \"written\": " +
            JsonStringOrNull(outcome.writtenPath.empty() ? std::nullopt
                                                         : std::optional(outcome.writtenPath)) +
            ",\n";
    json += "  \"written_complete\": " + std::string(outcome.writtenComplete ? "true" : "false") +
            ",\n";
    json +=
        "  \"earlier_file_kept\": " + std::string(outcome.EarlierFileKept() ? "true" : "false") +
        ",\n";
    json += "  \"message\": " + JsonString(OutcomeText(outcome)) + ",\n";
    json += "  \"system_error\": " +
            JsonStringOrNull(outcome.systemError.empty() ? std::nullopt
                                                         : std::optional(outcome.systemError)) +
            ",\n";
    json += "  \"mp4\": " + Mp4Json(outcome, hashes) + ",\n";
    if (hashes != nullptr)
        json += "  \"sha256\": " +
                JsonStringOrNull(hashes->joined.empty() ? std::nullopt
                                                        : std::optional(hashes->joined)) +
                ",\n";
    json += "  \"recordings\": " +
            RecordingsJson(paths, sizes, appended, IssuesOf(outcome, paths, false),
                           IssuesOf(outcome, paths, true), facts, false, hashes);
    return json + "\n}\n";
}

// There is no engine outcome to read here, so the fields about written output are fixed.
// `listedSizes` needs an entry for each path.
std::string RefusalJson(common::StartRefusal refusal, const std::string& message,
                        const std::string& destination, const std::vector<std::string>& paths,
                        const std::vector<std::int64_t>& listedSizes) {
    std::string json = "{\n";
    json += "  \"status\": \"refused\",\n";
    json += "  \"refusal\": " + JsonString(RefusalId(refusal)) + ",\n";
    json += "  \"destination\": " + JsonString(destination) + ",\n";
    // Refused before anything was written: whatever was under the name is still there.
    json += "  \"written\": null,\n  \"written_complete\": false,\n";
    // Asked of the disk at the moment the report is made.
    json += "  \"earlier_file_kept\": " +
            std::string(platform::RegularFileExists(destination) ? "true" : "false") + ",\n";
    json += "  \"message\": " + JsonString(message) + ",\n";
    json += "  \"system_error\": null,\n";
    // The issue vectors are sized to the paths because RecordingsJson indexes them without a
    // bounds check; their empty entries give null. The empty facts list does the same for start,
    // duration and gap.
    json += "  \"recordings\": " +
            RecordingsJson(paths, listedSizes, std::vector<std::int64_t>(paths.size(), 0),
                           Issues(paths.size()), Issues(paths.size()), {}, false);
    return json + "\n}\n";
}

// Builds paths, problems and notes from `check.facts`, so facts and paths match in number and the
// facts are used. `check.listedSizes` comes ready-made and must have the same length and order.
std::string CheckJson(const CheckResult& check) {
    std::vector<std::string> paths;
    Issues problems;
    Issues notes;
    for (const RecordingFacts& f : check.facts) {
        paths.push_back(f.path);
        problems.push_back(f.problem
                               ? std::optional(common::RecordingIssue(f.path, *f.problem, f.detail))
                               : std::nullopt);
        notes.push_back(f.note);
    }
    // A refusal to start comes first, and the destination's refusal counts only without one.
    // "would-start" is left exactly when neither is set, which is the condition WouldStart tests.
    std::string verdict = "would-start";
    if (check.refusal != common::StartRefusal::None) {
        verdict = RefusalId(check.refusal);
    } else if (check.destinationRefusal) {
        verdict = StatusId(*check.destinationRefusal);
    }
    std::string json = "{\n";
    json += "  \"would_start\": " + std::string(check.WouldStart() ? "true" : "false") + ",\n";
    json += "  \"mp4\": " +
            JsonStringOrNull(check.mp4.empty() ? std::nullopt : std::optional(check.mp4)) + ",\n";
    json += "  \"verdict\": " + JsonString(verdict) + ",\n";
    json += "  \"message\": " +
            JsonStringOrNull(check.message.empty() ? std::nullopt : std::optional(check.message)) +
            ",\n";
    json += "  \"destination\": " + JsonString(check.destination) + ",\n";
    json += "  \"total_size\": " + std::to_string(check.total) + ",\n";
    json +=
        "  \"stale_partial_kept_as\": " +
        JsonStringOrNull(check.staleKept.empty() ? std::nullopt : std::optional(check.staleKept)) +
        ",\n";
    // A negative count means the free space is not known; 0 is a real value and is printed.
    json += "  \"free_bytes\": " +
            (check.freeBytes < 0 ? std::string("null") : std::to_string(check.freeBytes)) + ",\n";
    json += "  \"recordings\": " +
            RecordingsJson(paths, check.listedSizes, {}, problems, notes, check.facts, true);
    return json + "\n}\n";
}

// Writes one numbered block per recording, then the totals, the file names and the verdict.
// `check.listedSizes` is read by the index of the facts, so both need the same order.
std::string CheckText(const CheckResult& check) {
    const auto gaps = GapsToNext(check.facts);
    const auto continues = ContinuesPrevious(check.facts);
    std::string text = "Recordings in join order:\n";
    // Stays true until a recording without a problem has been described. When recording 1 has a
    // problem and recording 2 has none, recording 2 is the one said to begin the joined file.
    bool first = true;
    for (std::size_t i = 0; i < check.facts.size(); ++i) {
        const RecordingFacts& f = check.facts[i];
        text += "  " + std::to_string(i + 1) + ". " + f.path + " (" +
                common::CliSize(check.listedSizes[i]) + ")\n";
        if (f.problem) {
            text += "     " + common::CliIssueText({f.path, *f.problem, f.detail}) + "\n";
            // A recording with a problem gets no start, duration or gap, and leaves `first` as it
            // is.
            continue;
        }
        if (f.note) text += "     " + common::CliIssueText(*f.note) + "\n";
        text += "     start " + (f.startUs ? IsoTimeUtc(*f.startUs) : std::string("unknown"));
        // Holds the fallback text, overwritten only when a duration is known: 61500 ms prints as
        // "61.500 s".
        char duration[32] = "unknown";
        if (f.durationMs)
            std::snprintf(duration, sizeof duration, "%.3f s", *f.durationMs / 1000.0);
        text += ", duration " + std::string(duration);
        text += ", " + (f.info ? StreamText(*f.info) : std::string("stream unknown")) + "\n";
        // The continuation test below asks only whether an answer is there, not which one it is,
        // so a recording the library refuses has to be caught as a problem before this point.
        if (first) {
            text += "     begins the joined file\n";
            first = false;
        } else {
            // One the library would refuse is told above as left out.
            text += continues[i] ? "     can continue the one before: yes\n"
                                 : "     can continue the one before: unknown\n";
        }
        if (gaps[i]) {
            char gap[64];
            // The sign picks the wording, and an overlap is negated to print as a positive length:
            // -1.5 gives "overlaps the next by 1.500 s". Exactly 0 counts as a gap.
            if (*gaps[i] >= 0) {
                std::snprintf(gap, sizeof gap, "gap of %.3f s before the next", *gaps[i]);
            } else {
                std::snprintf(gap, sizeof gap, "overlaps the next by %.3f s", -*gaps[i]);
            }
            text += "     " + std::string(gap) + "\n";
        }
    }
    text += "Total " + common::CliSize(check.total) + "; free on the destination's drive: " +
            (check.freeBytes < 0 ? std::string("unknown") : common::CliSize(check.freeBytes)) +
            "\n";
    text += "Joined file: " + check.destination + "\n";
    if (!check.staleKept.empty())
        text += "An earlier run's unfinished " + check.destination + ".partial would be kept as " +
                check.staleKept + "\n";
    if (!check.mp4.empty()) text += "Standard MP4: " + check.mp4 + "\n";
    text += check.WouldStart() ? "The join would start.\n"
                               : "The join would not start: " + check.message + "\n";
    return text;
}

}  // namespace corvane::tools
