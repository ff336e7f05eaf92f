/*
 * Turns a list of recording paths into one facts record per path, then turns those records, and
 * single times, rates and enum values, into gaps and short texts. ReadFacts asks the engine twice,
 * and the order matters: the check of each file comes first, because the check of whether a file
 * can follow the earlier ones needs to know which were let through. GapsToNext and
 * ContinuesPrevious work from that finished list. All these lists stay aligned by index with the
 * input, so a recording that is left out keeps its slot.
 */
#include "tools/recording_facts.h"

#include <cstdio>
#include <ctime>

#include "common/codec_names.h"
#include "engine/continuation_check.h"
#include "engine/listed_file_check.h"
#include "platform/utc_time.h"

namespace corvane::tools {

using common::RecordingProblem;
using common::RunStatus;
using common::StartRefusal;

namespace {

// The indexes of the recordings the run would take.
std::vector<std::size_t> Taken(const std::vector<RecordingFacts>& facts) {
    std::vector<std::size_t> taken;
    for (std::size_t i = 0; i < facts.size(); ++i) {
        // A recording counts as taken when it has no problem. If the second of three has one, the
        // result is {0, 2}, and neighbours in this list step over it.
        if (!facts[i].problem) taken.push_back(i);
    }
    return taken;
}

}  // namespace

std::vector<RecordingFacts> ReadFacts(const std::vector<std::string>& paths) {
    std::vector<RecordingFacts> facts;
    // One verdict per path in the same order is relied on below, where verdicts[i] is read beside
    // paths[i].
    const std::vector<engine::ListedFileVerdict> verdicts = engine::CheckListedFiles(paths);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const engine::ListedFileVerdict& verdict = verdicts[i];
        RecordingFacts f;
        // Assigns only the RecordingTimes base of f, so the fields RecordingFacts adds are
        // untouched. Without times the base stays as it was constructed.
        if (verdict.times) static_cast<engine::RecordingTimes&>(f) = *verdict.times;
        f.path = paths[i];
        if (verdict.problem) {
            f.problem = verdict.problem->problem;
            f.detail = verdict.problem->detail;
        }
        f.note = verdict.note;
        facts.push_back(std::move(f));
    }
    // Built only once the loop above has settled every verdict, since a file that is already left
    // out must not count as something a later one could follow.
    std::vector<bool> taken;
    for (const RecordingFacts& f : facts) taken.push_back(!f.problem);
    const std::vector<std::optional<bool>> continues = engine::ContinuesJoined(paths, taken);
    for (std::size_t i = 0; i < facts.size(); ++i) {
        RecordingFacts& f = facts[i];
        f.continues = continues[i];
        // Only an explicit false goes further. An empty value means the question was not answered
        // for this recording, so value_or(true) leaves its problem, detail and note as the first
        // check set them.
        if (f.continues.value_or(true)) continue;
        // As the run tells it: refused, with what its header says against its stream.
        f.problem = RecordingProblem::Refused;
        // The note's text moves into the detail before the note is cleared, because a note belongs
        // to a recording that is joined and this one no longer is.
        f.detail = f.note ? f.note->detail : std::string();
        f.note.reset();
    }
    return facts;
}

std::vector<std::optional<double>> GapsToNext(const std::vector<RecordingFacts>& facts) {
    // Starts with every slot empty, so a recording that is left out, and the last one taken, stay
    // unknown without further work.
    std::vector<std::optional<double>> gaps(facts.size());
    const std::vector<std::size_t> taken = Taken(facts);
    // Written as k + 1 < size because size() - 1 would wrap around for an empty list. With taken
    // {0, 2}, the single pass sets gaps[0] from recordings 0 and 2, and slots 1 and 2 stay empty.
    for (std::size_t k = 0; k + 1 < taken.size(); ++k) {
        gaps[taken[k]] = engine::GapSeconds(facts[taken[k]], facts[taken[k + 1]]);
    }
    return gaps;
}

std::vector<std::optional<bool>> ContinuesPrevious(const std::vector<RecordingFacts>& facts) {
    std::vector<std::optional<bool>> continues;
    for (const RecordingFacts& f : facts) continues.push_back(f.continues);
    return continues;
}

std::string IsoTimeUtc(std::int64_t us) {
    std::int64_t seconds = us / 1'000'000;
    std::int64_t fraction = us % 1'000'000;
    // Division truncates toward zero, so a time before 1970 can leave a negative remainder.
    // Borrowing one second brings it into 0 to 999,999: for us = -1, seconds 0 and fraction -1
    // become -1 and 999,999, which prints as 1969-12-31T23:59:59.999999Z.
    if (fraction < 0) {
        fraction += 1'000'000;
        --seconds;
    }
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    // A time the calendar conversion turns down gives an empty text, so callers must be ready for
    // one.
    if (!platform::UtcCalendar(t, tm)) return std::string();
    char text[64];
    if (fraction == 0) {
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900,
                      tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    } else {
        // The fraction is padded to six digits, so 5,000 microseconds reads .005000 and not .5000.
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06lldZ", tm.tm_year + 1900,
                      tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                      static_cast<long long>(fraction));
    }
    return text;
}

std::string RateText(std::uint32_t num, std::uint32_t den) {
    // Also keeps a zero denominator away from the remainder and the division below.
    if (num == 0 || den == 0) return std::string();
    // Exact rates print without decimals: 50/2 gives "25", while 30000/1001 leaves a remainder and
    // goes on to print "29.97".
    if (num % den == 0) return std::to_string(num / den);
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(num) / den);
    return text;
}

std::string StreamText(const PlaybackInfo& info) {
    std::string text = common::VideoCodecName(info.videoCodec);
    // Size and rate are each dropped when unknown, so the shortest text is the two codec names
    // with a comma between them.
    if (info.width > 0 && info.height > 0)
        text += ' ' + std::to_string(info.width) + 'x' + std::to_string(info.height);
    if (const std::string rate = RateText(info.frameRateNum, info.frameRateDen); !rate.empty())
        text += ' ' + rate + " fps";
    return text + ", " + common::AudioCodecName(info.audioCodec);
}

// The switch has no default, which lets a compiler that checks enum switches point out an
// enumerator without a case. The return after it answers for such a value at run time.
const char* ProblemId(RecordingProblem problem) {
    switch (problem) {
        case RecordingProblem::Missing:
            return "missing";
        case RecordingProblem::CannotOpen:
            return "cannot-open";
        // Named after the cause, not the enumerator: ReadFacts sets Refused when a recording
        // cannot follow those joined before it.
        case RecordingProblem::Refused:
            return "cannot-continue";
        case RecordingProblem::ReplayNotStarted:
            return "replay-not-started";
        case RecordingProblem::ReplayStalled:
            return "replay-stalled";
        case RecordingProblem::ShortRead:
            return "short-read";
        case RecordingProblem::NotReached:
            return "not-reached";
        case RecordingProblem::WriteFailed:
            return "write-failed";
        case RecordingProblem::IsDestination:
            return "is-destination";
        case RecordingProblem::NotRegularFile:
            return "not-a-regular-file";
        case RecordingProblem::EmptyFile:
            return "empty-file";
        case RecordingProblem::NotRecording:
            return "not-a-recording";
        case RecordingProblem::NoFrames:
            return "no-frames";
        case RecordingProblem::EndedEarly:
            return "ended-early";
        case RecordingProblem::Duplicate:
            return "duplicate";
        case RecordingProblem::StillGrowing:
            return "still-being-written";
        case RecordingProblem::HeaderDisagrees:
            return "header-disagrees";
        case RecordingProblem::NotInMp4:
            return "not-in-mp4";
    }
    return "unknown";
}

// The result points to a string literal, so it stays valid for the whole program and is not freed.
// "write-failed" is also a ProblemId, so the text alone does not tell which enum it came from.
const char* StatusId(RunStatus status) {
    switch (status) {
        case RunStatus::Complete:
            return "complete";
        case RunStatus::Incomplete:
            return "incomplete";
        case RunStatus::DestinationFailed:
            return "destination-failed";
        case RunStatus::DestinationLost:
            return "destination-lost";
        case RunStatus::WriteFailed:
            return "write-failed";
        case RunStatus::RefusedSameAsSource:
            return "refused-same-as-source";
        case RunStatus::DestinationBusy:
            return "destination-busy";
        case RunStatus::DestinationNotFile:
            return "destination-not-file";
        case RunStatus::NothingToJoin:
            return "nothing-to-join";
        case RunStatus::Stopped:
            return "stopped";
        case RunStatus::DestinationExists:
            return "destination-exists";
    }
    return "unknown";
}

const char* RefusalId(StartRefusal refusal) {
    switch (refusal) {
        // A start that was not refused has an identifier of its own, which keeps "unknown" for
        // values without a case.
        case StartRefusal::None:
            return "none";
        case StartRefusal::NameEmpty:
            return "name-empty";
        case StartRefusal::NameHasSeparator:
            return "name-has-separator";
        case StartRefusal::NameHasReservedCharacter:
            return "name-has-reserved-character";
        case StartRefusal::NameHidden:
            return "name-hidden";
        case StartRefusal::NameReservedDevice:
            return "name-reserved-device";
        case StartRefusal::FewerThanTwo:
            return "fewer-than-two";
        case StartRefusal::FolderNotFullPath:
            return "folder-not-full-path";
        case StartRefusal::FolderVolumeMissing:
            return "folder-volume-missing";
        case StartRefusal::NotEnoughSpace:
            return "not-enough-space";
        case StartRefusal::FileTooLarge:
            return "file-too-large";
        case StartRefusal::CannotCreateFolder:
            return "cannot-create-folder";
        case StartRefusal::DuplicateRecording:
            return "duplicate-recording";
    }
    return "unknown";
}

}  // namespace corvane::tools
