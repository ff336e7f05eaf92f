/*
 * Turns a run's outcome, or the reason it may not start, into sentences for the user. ProblemText
 * gives the fixed words for a problem, IssueText combines them with an issue's detail, and Issues
 * and NotesText string the results into lines. OnDiskText tells what the run left behind, and
 * FailureText and CompleteRunNotesText build their messages round it. Pieces meant to follow other
 * text bring their own leading line break or space, and are empty when there is nothing to tell.
 */
#include "common/run_texts.h"

#include "common/codec_names.h"
#include "common/prompt_text.h"
#include "common/size_limit_text.h"
#include "common/size_text.h"
#include "common/system_texts.h"
#include "platform/paths.h"

namespace corvane::common {

// The words carry no capital and no full stop, because they follow "NAME: " in a list and
// IssueText may add ": " and a detail after them.
const char* ProblemText(RecordingProblem problem) {
    switch (problem) {
        case RecordingProblem::Missing:
            return "the file was not found (left out)";
        case RecordingProblem::CannotOpen:
            return "the file could not be opened (left out)";
        case RecordingProblem::Refused:
            return "it cannot continue the recordings before it (left out)";
        case RecordingProblem::ReplayNotStarted:
            return "it could not be replayed (left out)";
        case RecordingProblem::ReplayStalled:
            return "its replay stopped before the end (cut short)";
        case RecordingProblem::ShortRead:
            return "it could not be read to the end (cut short)";
        case RecordingProblem::NotReached:
            return "the run stopped before it";
        case RecordingProblem::WriteFailed:
            return "writing it to the joined file failed (cut short)";
        case RecordingProblem::IsDestination:
            return "it is the joined file itself";
        case RecordingProblem::NotRegularFile:
            return "it is not a regular file (left out)";
        case RecordingProblem::EmptyFile:
            return "the file is empty (left out)";
        case RecordingProblem::NotRecording:
            return "it is not a recording (left out)";
        case RecordingProblem::NoFrames:
            return "it holds nothing that can be played (left out)";
        case RecordingProblem::EndedEarly:
            return "it ended before its listed size (cut short)";
        case RecordingProblem::Duplicate:
            return "it is listed twice (left out)";
        case RecordingProblem::StillGrowing:
            return "it was still being written (cut short)";
        case RecordingProblem::HeaderDisagrees:
            return "its header names another codec than its stream";
        case RecordingProblem::NotInMp4:
            return "the standard MP4 cannot carry it (the MP4 ends before it)";
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new problem is added without words.
    return "unknown reason";
}

// Without a detail the fixed words stand alone. With one, the problem decides whether the detail
// replaces those words or follows them.
std::string IssueText(const RecordingIssue& issue) {
    if (issue.detail.empty()) return ProblemText(issue.problem);
    switch (issue.problem) {
        // The detail is a whole clause, as CannotOpenDetail makes it, so it takes the place of the
        // fixed words: "the file could not be opened (Permission denied) (left out)".
        case RecordingProblem::CannotOpen:
            return issue.detail + " (left out)";
        // StillGrowingDetail and HeaderDisagreesDetail also write whole clauses; putting the fixed
        // words before them would say the same thing twice.
        case RecordingProblem::StillGrowing:
        case RecordingProblem::HeaderDisagrees:
            return issue.detail;
        // Here the detail is only an addition, so a ShortRead with the detail "Input/output error"
        // reads "it could not be read to the end (cut short): Input/output error".
        default:
            return std::string(ProblemText(issue.problem)) + ": " + issue.detail;
    }
}

std::string CannotOpenDetail(const std::string& systemReason) {
    // IssueText shows this in place of ProblemText's words, so it repeats them and must read as a
    // complete clause.
    return "the file could not be opened (" +
           (systemReason.empty() ? std::string("no reason given") : systemReason) + ")";
}

std::string HeaderDisagreesDetail(std::uint8_t headerCodec, std::uint8_t streamCodec) {
    return "its header says " + VideoCodecName(headerCodec) + " but it holds " +
           VideoCodecName(streamCodec);
}

std::string StillGrowingDetail(std::int64_t joinedUpTo) {
    return "it was still being written; joined up to " + std::to_string(joinedUpTo) + " bytes (" +
           FormatSize(joinedUpTo) + ")";
}

// Each line starts with its line break, so the text can be appended straight to a sentence;
// CompleteRunNotesText removes the first break when nothing precedes it. Problems that are not
// notes are skipped.
std::string NotesText(const RunOutcome& outcome) {
    std::string text;
    for (const RecordingIssue& issue : outcome.issues) {
        if (!IsNote(issue.problem)) continue;
        text += '\n';
        text += platform::NamePart(issue.path);
        text += ": ";
        text += IssueText(issue);
    }
    return text + StaleKeptText(outcome);
}

// The leading line break sets this apart from the message it is appended to. The unfinished file
// is named after the destination: for /x/J.mp4 it is "J.mp4.partial".
std::string StaleKeptText(const RunOutcome& outcome) {
    if (outcome.staleKept.empty()) return std::string();
    return "\nAn earlier run's unfinished " + platform::NamePart(outcome.destPath) +
           ".partial was kept as " + outcome.staleKept + ".";
}

std::string CompleteRunNotesText(const RunOutcome& outcome) {
    // Also true when writtenPath is empty, so a run that kept nothing is described by OnDiskText
    // too.
    const bool elsewhere = outcome.writtenPath != outcome.destPath;
    // A join that went to its destination with no earlier file there needs no word about the disk;
    // the text then holds only the notes, or is empty.
    std::string text = elsewhere || outcome.earlierFile ? OnDiskText(outcome) : std::string();
    const std::string notes = NotesText(outcome);
    // The notes' first line break only separates them from what comes before.
    text += text.empty() && !notes.empty() ? notes.substr(1) : notes;
    return text;
}

std::string DuplicateRefusalText(const std::string& path) {
    return platform::NamePart(path) + " (" + path +
           ") is listed more than once (by its name or through a link). List each recording "
           "once; nothing was written.";
}

// Finds out whether the refused recording is the partial file rather than the destination itself:
// for /x/J.mp4 it looks for an issue with the path /x/J.mp4.partial. FailureText picks its wording
// by whether the result is empty.
std::string PartialNameSource(const RunOutcome& outcome) {
    for (const RecordingIssue& issue : outcome.issues) {
        if (issue.problem == RecordingProblem::IsDestination &&
            issue.path == outcome.destPath + ".partial")
            return issue.path;
    }
    return std::string();
}

namespace {

// One line per recording left out or cut short: its name and why.
std::string Issues(const RunOutcome& outcome) {
    std::string text;
    for (const RecordingIssue& issue : outcome.issues) {
        // Appended piece by piece: GCC 12 at -O3 warns (falsely) of an overlapping copy in
        // "\n" + std::string.
        text += '\n';
        text += platform::NamePart(issue.path);
        text += ": ";
        text += IssueText(issue);
    }
    return text;
}

}  // namespace

std::string ReplaceQuestionText(const std::string& destPath) {
    const std::string name = platform::NamePart(destPath);
    // Relies on the name being the tail of the path: "/x/J.mp4" less the 5 characters of "J.mp4"
    // leaves "/x/".
    std::string folder = destPath.substr(0, destPath.size() - name.size());
    // The folder as typed: without its last separator, unless it is the root.
    if (folder.size() > 1 && folder.back() == platform::kPathSeparator &&
        folder[folder.size() - 2] != ':')
        folder.pop_back();
    // From "/x/J.mp4" the folder reads "/x". "/J.mp4" keeps "/" because of the length test, and on
    // Windows "C:\J.mp4" keeps "C:\" because a colon stands before the separator.
    return name + " already exists in " + folder + ". Replace it?";
}

// Three cases, in this order: nothing was kept, the file is under the destination's name, or it is
// under another name. Each result is one sentence with its full stop, so FailureText can place it
// between others.
std::string OnDiskText(const RunOutcome& outcome) {
    const std::string& dest = outcome.destPath;
    const std::string& written = outcome.writtenPath;
    // Holds the end of the sentence, full stop included, for the cases where the destination's
    // name may still belong to an earlier file.
    const std::string earlier =
        outcome.EarlierFileKept() ? "; the earlier file " + dest + " is unchanged." : ".";
    if (written.empty())
        return outcome.EarlierFileKept() ? "Nothing of this run was kept" + earlier
                                         : "Nothing of this run was kept.";
    // EarlierFileKept is false from here to the end of this block, since the run's own file has
    // the name; an earlier file can only have been replaced.
    if (written == dest) {
        if (!outcome.writtenComplete)
            return "The joined file " + dest + " is incomplete: it holds what was written.";
        return outcome.earlierFile ? "The joined file " + dest + " replaced the earlier file."
                                   : "The joined file is " + dest + ".";
    }
    // An incomplete file beside the destination reads "What was written is kept as /x/K.mp4, an
    // incomplete joined file", followed by the fate of the earlier file.
    return (outcome.writtenComplete
                ? "The joined file is kept as " + written
                : "What was written is kept as " + written + ", an incomplete joined file") +
           earlier;
}

// The switch writes the sentence for the status, with the issue lines last; the line about a kept
// partial file is added once, after the switch.
std::string FailureText(const RunOutcome& outcome) {
    // The system's own words for a destination that could not be made or written, when known.
    const std::string reason =
        outcome.systemError.empty() ? std::string() : " (" + outcome.systemError + ")";
    // Empty, or starting with a line break, so it can follow any of the sentences below directly.
    const std::string recordings = Issues(outcome);
    const std::string onDisk = OnDiskText(outcome);
    std::string text;
    switch (outcome.status) {
        // These return before the line about a kept partial file is added; for a complete run,
        // CompleteRunNotesText brings that line.
        case RunStatus::Complete:
        case RunStatus::Stopped:
            return std::string();
        // OnDiskText is used only when the file is elsewhere. In place it would say a second time
        // that the joined file is incomplete.
        case RunStatus::Incomplete:
            // In place, the file itself is what the message speaks of; beside, where it is.
            text = (outcome.writtenPath == outcome.destPath
                        ? "The joined file " + outcome.destPath + " is incomplete."
                        : "The join into " + outcome.destPath + " is incomplete. " + onDisk) +
                   " These recordings were left out or cut short:" + recordings;
            break;
        case RunStatus::WriteFailed:
            // The reason already has its space and brackets, as in "failed (No space left on
            // device). "; the question about a full disk is asked only when the system gave none.
            text = "Writing the joined file " + outcome.destPath + " failed" +
                   (reason.empty() ? " (is the disk full?)" : reason) + ". " + onDisk + recordings;
            break;
        case RunStatus::DestinationFailed:
            text = "The joined file " + outcome.destPath + " could not be created" + reason +
                   "; nothing was joined." + recordings;
            break;
        case RunStatus::DestinationLost:
            // The reason says what happened to the file the run was writing.
            text = "The joined file " + outcome.destPath + " could not be finished" +
                   (outcome.systemError.empty() ? std::string() : ": " + outcome.systemError) +
                   ". " + onDisk + recordings;
            break;
        case RunStatus::RefusedSameAsSource:
            // Checked first because the general sentence below speaks of replacing a recording,
            // whereas here the recording has the name the run uses while it is still writing.
            if (const std::string partial = PartialNameSource(outcome); !partial.empty()) {
                text = "The listed recording " + partial + " is where the run writes " +
                       outcome.destPath +
                       " until the join is whole. Choose another Backup Path or File Name; "
                       "nothing was written." +
                       recordings;
                break;
            }
            text = "The joined file " + outcome.destPath +
                   " would replace one of the listed recordings. Choose another Backup "
                   "Path or File Name; nothing was written." +
                   recordings;
            break;
        case RunStatus::DestinationBusy:
            text = "The joined file " + outcome.destPath +
                   " is being written by another run. Wait for it to end, or choose another "
                   "File Name; nothing was written." +
                   recordings;
            break;
        case RunStatus::DestinationNotFile:
            text = outcome.destPath +
                   " exists and is not a regular file. Choose another Backup Path or File "
                   "Name; nothing was written." +
                   recordings;
            break;
        case RunStatus::NothingToJoin:
            text =
                "None of the listed recordings could be joined; nothing was written." + recordings;
            break;
        case RunStatus::DestinationExists:
            text = outcome.destPath + " already exists; nothing was written." + recordings;
            break;
    }
    return text + StaleKeptText(outcome);
}

// Not every refusal uses every argument: totalText serves the two about size, example the one
// about a full path, and largestFile only FileTooLarge.
std::string StartRefusalText(StartRefusal refusal, const std::string& totalText,
                             const std::string& folder, const std::string& example,
                             std::int64_t largestFile) {
    switch (refusal) {
        case StartRefusal::None:
            return std::string();
        case StartRefusal::NameEmpty:
            return "Type a name for the joined file in \"Backup File Name\".";
        case StartRefusal::NameHasSeparator:
            return kNameSeparatorText;
        case StartRefusal::NameHasReservedCharacter:
            return "The file name must not contain any of these characters: \\ / : * ? \" < > | "
                   "(nor control characters); Windows does not allow them in a file name.";
        case StartRefusal::NameHidden:
            return "The file name must not begin with \".\": such a file would be hidden.";
        case StartRefusal::NameReservedDevice:
            return "The file name must not be CON, PRN, AUX, NUL, COM1 to COM9 or LPT1 to LPT9, "
                   "with or without an extension: Windows keeps these names for devices.";
        case StartRefusal::FewerThanTwo:
            return "You must choose 2 or over 2 files!";
        case StartRefusal::FolderNotFullPath:
            return "Backup Path must be a full folder path, such as " + example + ".";
        case StartRefusal::FolderVolumeMissing:
            // The constant brings its own leading space and final full stop.
            return "Backup Path " + folder + kVolumeMissingWords;
        case StartRefusal::NotEnoughSpace:
            // The words round the total come from the settings file, so IniFileName must be set
            // before this is called. A missing key gives an empty string, and the total still
            // appears.
            return ReadPrompt("BackupPrompt2") + " " + totalText + ReadPrompt("BackupPrompt3");
        case StartRefusal::FileTooLarge:
            return "The joined file would be " + totalText + ", and " +
                   TooLargeText(folder, largestFile) + ". Choose another Backup Path.";
        case StartRefusal::CannotCreateFolder:
            return "Cannot create " + folder;
        case StartRefusal::DuplicateRecording:
            return "A recording is listed more than once. List each recording once.";
    }
    return std::string();
}

}  // namespace corvane::common
