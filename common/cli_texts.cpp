/*
 * Turns refusals, issues and run outcomes into the sentences the command line prints.
 * CliOutcomeText first asks CliNoJoinText; an empty answer there means a join was made, and
 * CliJoinText words it instead. Both take their totals from JoinedOf and the whereabouts of the
 * data from CliOnDiskText, then append indented lines for issues or notes. Nothing is kept between
 * calls: each text follows from its arguments alone.
 */
#include "common/cli_texts.h"

#include <cstdio>
#include <cstdlib>

#include "common/run_texts.h"
#include "common/size_limit_text.h"
#include "common/system_texts.h"
#include "platform/paths.h"

namespace corvane::common {

namespace {

// Brings its own ": ", so a sentence without a known system error ends cleanly with no dangling
// colon.
std::string Reason(const std::string& systemError) {
    return systemError.empty() ? std::string() : ": " + systemError;
}

// One indented line per recording left out or cut short, leaving out those the run never
// reached when `withNotReached` is false; notes are told by NoteLines.
std::string IssueLines(const RunOutcome& outcome, bool withNotReached) {
    std::string text;
    for (const RecordingIssue& issue : outcome.issues) {
        if (IsNote(issue.problem)) continue;
        // Runs that ended in WriteFailed or DestinationLost pass false here; the other callers
        // pass true and list these recordings too.
        if (!withNotReached && issue.problem == RecordingProblem::NotReached) continue;
        // The line break leads each entry, so the result can be put straight after a sentence,
        // leaves no trailing break and is empty when there is nothing to list.
        text += "\n  ";
        text += platform::NamePart(issue.path);
        text += ": ";
        text += CliIssueText(issue);
    }
    return text;
}

// One indented line per note of a recording that was joined (a header that names another
// codec than its stream).
std::string NoteLines(const RunOutcome& outcome) {
    std::string text;
    for (const RecordingIssue& issue : outcome.issues) {
        if (!IsNote(issue.problem)) continue;
        text += "\n  ";
        text += platform::NamePart(issue.path);
        text += ": ";
        text += CliIssueText(issue);
    }
    return text;
}

// OUT is one of the recordings, or the recording is the partial file the run writes first
// (OUT.partial), which is named as itself.
std::string SameAsSourceText(const RunOutcome& outcome) {
    const std::string& out = outcome.destPath;
    // The partial name is tried first, because in that case OUT itself is not the recording that
    // clashes and the plain sentence would name the wrong file.
    if (const std::string partial = PartialNameSource(outcome); !partial.empty())
        return partial + " is one of the recordings, and the run writes " + out +
               " there first; nothing was written";
    return out + " is one of the recordings; nothing was written";
}

// What reached the joined file: recordings that gave at least one byte, and the bytes of them all.
struct Joined {
    std::size_t count = 0;
    std::int64_t bytes = 0;
};

// A recording cut short still counts, one that gave nothing does not: appended values of 500, 0
// and 300 give a count of 2 and 800 bytes.
Joined JoinedOf(const RunOutcome& outcome) {
    Joined joined;
    for (const RecordingResult& r : outcome.recordings) {
        if (r.appended > 0) ++joined.count;
        joined.bytes += r.appended;
    }
    return joined;
}

// The name of the last recording the joined file holds; "nothing" when it holds none.
std::string LastJoined(const RunOutcome& outcome) {
    // Searches from the back and passes over recordings that gave nothing: with A 500, B 300, C 0
    // the answer is B.
    for (auto r = outcome.recordings.rbegin(); r != outcome.recordings.rend(); ++r)
        if (r->appended > 0) return platform::NamePart(r->path);
    return "nothing";
}

std::string Recordings(std::size_t n) {
    return std::to_string(n) + (n == 1 ? " recording" : " recordings");
}

std::string JoinedText(const RunOutcome& outcome) {
    const Joined joined = JoinedOf(outcome);
    return "joined " + Recordings(joined.count) + " into " + outcome.destPath + " (" +
           CliSize(joined.bytes) + ")";
}

}  // namespace

// Rewords only a StillGrowing issue whose detail holds the phrase below; others, and a detail
// worded differently, fall back to IssueText. The phrase must therefore stay in step with the text
// that writes the detail.
std::string CliIssueText(const RecordingIssue& issue) {
    // The detail names the size in the window's units after the exact bytes: here the bytes
    // are read back and the size said in the command line's.
    static constexpr char kUpTo[] = "joined up to ";
    const std::size_t at = issue.detail.find(kUpTo);
    if (issue.problem != RecordingProblem::StillGrowing || at == std::string::npos)
        return IssueText(issue);
    // Skips the 13 characters of the phrase (sizeof counts the closing null, hence the - 1) and
    // reads digits up to the first other character, so "joined up to 640 bytes" gives 640. A digit
    // separator in the detail would cut the number short.
    const long long bytes = std::strtoll(issue.detail.c_str() + at + sizeof kUpTo - 1, nullptr, 10);
    return "it was still being written; joined up to " + std::to_string(bytes) + " bytes (" +
           CliSize(bytes) + ")";
}

// Counts below 1000 are printed exactly, larger ones divided down by thousands: 999 gives "999 B",
// 1500 gives "1.5 kB". The unit table is long enough for the whole range, as the largest 64-bit
// value is about 9.2 EB.
std::string CliSize(std::int64_t bytes) {
    if (bytes < 1000) return std::to_string(bytes) + " B";
    static constexpr const char* kUnits[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes) / 1000.0;
    std::size_t unit = 0;
    // 999.95 would print as "1000.0": the next unit takes it.
    while (value >= 999.95 && unit + 1 < std::size(kUnits)) {
        value /= 1000.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

// Each case uses only the facts that belong to it, so the caller has to fill just those. A value
// without a case gets the same empty text as None, so a new refusal needs its sentence here.
std::string CliRefusalText(StartRefusal refusal, const CliRefusalFacts& facts) {
    switch (refusal) {
        case StartRefusal::None:
            return std::string();
        case StartRefusal::NameEmpty:
            return "the joined file needs a name";
        case StartRefusal::NameHasSeparator:
            return "the joined file's name must not contain a folder separator";
        case StartRefusal::NameHasReservedCharacter:
            return "the joined file's name must not contain \\ / : * ? \" < > | or a control "
                   "character (Windows refuses them in a name)";
        case StartRefusal::NameHidden:
            return "the joined file's name must not begin with \".\" (it would be hidden)";
        case StartRefusal::NameReservedDevice:
            return "the joined file's name must not be CON, PRN, AUX, NUL, COM1 to COM9 or LPT1 "
                   "to LPT9, with or without an extension (Windows keeps these names for "
                   "devices)";
        case StartRefusal::FewerThanTwo:
            return "need at least two recordings";
        case StartRefusal::FolderVolumeMissing:
            return facts.folder + kVolumeMissingCliWords;
        case StartRefusal::FolderNotFullPath:
            return facts.folder + " is not a full folder path";
        case StartRefusal::NotEnoughSpace:
            // A negative freeBytes means the free space could not be found out; it must not reach
            // CliSize, which would print it as "-1 B".
            return "not enough free space for the joined file in " + facts.folder +
                   ": the recordings need more than " + CliSize(facts.total) + ", " +
                   (facts.freeBytes < 0 ? std::string("an unknown amount")
                                        : CliSize(facts.freeBytes)) +
                   " is free";
        case StartRefusal::FileTooLarge:
            return "the joined file would be " + CliSize(facts.total) + ": " +
                   TooLargeText(facts.folder, facts.largestFile) + "; nothing was written";
        case StartRefusal::CannotCreateFolder:
            return "cannot create the folder " + facts.folder + Reason(facts.systemError);
        case StartRefusal::DuplicateRecording:
            return facts.duplicate +
                   " is listed more than once (by its name or through a link); list each "
                   "recording once; nothing was written";
    }
    return std::string();
}

// Looks only at the result, not at whether a cancel was asked for, so callers test
// outcome.cancelled themselves. One recording with nothing appended is enough for false, even when
// the status is Complete.
bool CancelCameTooLate(const RunOutcome& outcome) {
    if (outcome.status != RunStatus::Complete || !OnlyNotes(outcome.issues)) return false;
    for (const RecordingResult& r : outcome.recordings)
        if (r.appended <= 0) return false;
    return true;
}

// Tells three places apart by writtenPath: empty (nothing kept), equal to destPath (in place), or
// another name (kept beside). The note on an unchanged earlier file goes with the first and last;
// in place, a whole join says instead that it replaced the earlier file.
std::string CliOnDiskText(const RunOutcome& outcome) {
    const std::string& out = outcome.destPath;
    const std::string& written = outcome.writtenPath;
    const std::int64_t bytes = JoinedOf(outcome).bytes;
    // Left out at zero bytes, so that no sentence carries a "(0 B)".
    const std::string size = bytes > 0 ? " (" + CliSize(bytes) + ")" : std::string();
    const std::string earlier =
        outcome.EarlierFileKept() ? "; the earlier file " + out + " is unchanged" : "";
    if (written.empty()) return "nothing of this run was kept" + earlier;
    if (written == out) {
        if (!outcome.writtenComplete)
            return out + " is incomplete, it holds what was written so far" + size;
        return out + " holds the whole join" + size +
               (outcome.earlierFile ? ", it replaced the earlier file" : "");
    }
    return (outcome.writtenComplete ? "the whole join" + size + " is kept as " + written
                                    : "what was written so far" + size + " is kept as " + written +
                                          ", an incomplete joined file") +
           earlier;
}

namespace {

// The outcome of a run that was stopped, failed or refused; empty for a complete or
// incomplete one.
std::string CliNoJoinText(const RunOutcome& outcome) {
    const std::string& out = outcome.destPath;
    switch (outcome.status) {
        case RunStatus::Complete:
        case RunStatus::Incomplete:
            // Leaves the switch for the empty return at the end, which CliOutcomeText reads as "a
            // join was made".
            break;
        case RunStatus::Stopped:
            // The byte count, not writtenPath, decides whether anything was written; only with
            // bytes is CliOnDiskText asked where they are.
            return JoinedOf(outcome).bytes > 0
                       ? "stopped at once: " + CliOnDiskText(outcome)
                       : "stopped at once; nothing was written" +
                             (outcome.EarlierFileKept()
                                  ? "; the earlier file " + out + " is unchanged"
                                  : std::string());
        case RunStatus::WriteFailed:
            // The fallback question passes through Reason as well, so the text reads "writing OUT
            // failed: is the disk full?; ..." when the system gave no reason.
            return "writing " + out + " failed" +
                   Reason(outcome.systemError.empty() ? "is the disk full?" : outcome.systemError) +
                   "; " + CliOnDiskText(outcome) + IssueLines(outcome, false);
        case RunStatus::DestinationFailed:
            return "cannot create " + out + Reason(outcome.systemError) + "; nothing was written";
        case RunStatus::DestinationLost:
            return "could not finish " + out +
                   (outcome.systemError.empty() ? std::string() : ": " + outcome.systemError) +
                   "; " + CliOnDiskText(outcome) + IssueLines(outcome, false);
        case RunStatus::RefusedSameAsSource:
            return SameAsSourceText(outcome);
        case RunStatus::DestinationBusy:
            return out + " is being written by another run; nothing was written";
        case RunStatus::DestinationNotFile:
            return out + " exists and is not a regular file; nothing was written";
        case RunStatus::DestinationExists:
            return out +
                   " already exists; nothing was written (give --overwrite or -y to replace it "
                   "with the new join once that is whole)";
        case RunStatus::NothingToJoin:
            // Every recording is listed here, those not reached included, since the list is the
            // whole explanation.
            return "none of the recordings could be joined; nothing was written" +
                   IssueLines(outcome, true);
    }
    return std::string();
}

// The outcome of a run that made a join, whole or not.
std::string CliJoinText(const RunOutcome& outcome) {
    // The order of the tests matters: a cancel that changed the result is told before Incomplete,
    // so such a run reads as cancelled whatever its status. Only what remains is worded as a plain
    // success.
    const std::string& out = outcome.destPath;
    // Where the join is, said only when it is not simply OUT.
    const bool inPlace = outcome.writtenPath == out;
    // Already starts with "; ", and is empty in place, so it can be added to any of the sentences
    // below.
    const std::string beside = inPlace ? std::string() : "; " + CliOnDiskText(outcome);
    const Joined joined = JoinedOf(outcome);
    if (outcome.cancelled && !CancelCameTooLate(outcome)) {
        const std::string last = LastJoined(outcome);
        return "cancelled after " + last + ": " +
               (inPlace ? out + " is incomplete, it ends with " + last + " (" +
                              CliSize(joined.bytes) + ")"
                        : "the join ends with " + last + beside) +
               IssueLines(outcome, true) + NoteLines(outcome);
    }
    if (outcome.status == RunStatus::Incomplete) {
        // The first number counts recordings that gave bytes, the second all that were listed, and
        // the plural follows the second: "joined 1 of 3 recordings".
        return (inPlace ? out + " is incomplete: joined "
                        : "the join into " + out + " is incomplete: joined ") +
               std::to_string(joined.count) + " of " + Recordings(outcome.recordings.size()) +
               " (" + CliSize(joined.bytes) + ")" + beside +
               "; left out or cut short:" + IssueLines(outcome, true) + NoteLines(outcome);
    }
    // In place, JoinedText supplies path and size; otherwise both come from CliOnDiskText through
    // `beside`, which would repeat them if JoinedText were used too.
    std::string text =
        inPlace ? JoinedText(outcome) : "joined " + Recordings(joined.count) + beside;
    if (inPlace && outcome.earlierFile) text += ", replacing the earlier file";
    // A cancelled run gets this far only when CancelCameTooLate held, so the text may say that the
    // last recording was already written.
    if (outcome.cancelled) text = "Ctrl-C came after the last recording was written: " + text;
    return text + NoteLines(outcome);
}

}  // namespace

std::string CliOutcomeText(const RunOutcome& outcome) {
    const std::string noJoin = CliNoJoinText(outcome);
    // Added to either kind of outcome, because an unfinished file of an earlier run can be set
    // aside however this run ends.
    const std::string stale = outcome.staleKept.empty()
                                  ? std::string()
                                  : "\n  an earlier run's unfinished " +
                                        platform::NamePart(outcome.destPath) +
                                        ".partial was kept as " + outcome.staleKept;
    return (noJoin.empty() ? CliJoinText(outcome) : noJoin) + stale;
}

}  // namespace corvane::common
