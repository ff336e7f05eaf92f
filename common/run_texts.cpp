#include "common/run_texts.h"

#include "common/prompt_text.h"
#include "platform/paths.h"

namespace corvane::common {

const char* ProblemText(RecordingProblem problem) {
    switch (problem) {
        case RecordingProblem::Missing:
            return "the file was not found";
        case RecordingProblem::CannotOpen:
            return "the file could not be opened";
        case RecordingProblem::Refused:
            return "it cannot continue the recordings before it";
        case RecordingProblem::ReplayNotStarted:
            return "it could not be replayed";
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
            return "not a recording (left out)";
        case RecordingProblem::NoFrames:
            return "it holds nothing that can be replayed (left out)";
        case RecordingProblem::EndedEarly:
            return "it ended before its listed size (cut short)";
    }
    return "unknown reason";
}

namespace {

// One line per recording left out or cut short: its name and why.
std::string Issues(const RunOutcome& outcome) {
    std::string text;
    for (const RecordingIssue& issue : outcome.issues) {
        text += "\n" + platform::NamePart(issue.path) + ": " + ProblemText(issue.problem);
    }
    return text;
}

}  // namespace

std::string FailureText(const RunOutcome& outcome) {
    std::string text;
    switch (outcome.status) {
        case RunStatus::Complete:
        case RunStatus::Stopped:
            return std::string();
        case RunStatus::Incomplete:
            text =
                "The joined file " + outcome.destPath +
                " is incomplete. These recordings were left out or cut short:" + Issues(outcome) +
                "\n\nThe list is kept so you can act on it.";
            break;
        case RunStatus::WriteFailed:
            text = "Writing the joined file " + outcome.destPath +
                   " failed (is the disk full?); the file is incomplete." + Issues(outcome);
            break;
        case RunStatus::DestinationFailed:
            text = "The joined file " + outcome.destPath +
                   " could not be created; nothing was joined.";
            break;
        case RunStatus::DestinationLost:
            text = "The joined file " + outcome.destPath +
                   " could not be opened again to go on writing; the file is incomplete." +
                   Issues(outcome);
            break;
        case RunStatus::RefusedSameAsSource:
            text = "The joined file " + outcome.destPath +
                   " would replace one of the listed recordings. Choose another Backup "
                   "Path or File Name; nothing was written.";
            break;
        case RunStatus::DestinationBusy:
            text = "The joined file " + outcome.destPath +
                   " is being written by another run. Wait for it to end, or choose another "
                   "File Name; nothing was written.";
            break;
        case RunStatus::DestinationNotFile:
            text = outcome.destPath +
                   " exists and is not a regular file. Choose another Backup Path or File "
                   "Name; nothing was written.";
            break;
        case RunStatus::NothingToJoin:
            text = "None of the listed recordings could be joined; nothing was written." +
                   Issues(outcome);
            break;
    }
    return text;
}

std::string StartRefusalText(StartRefusal refusal, const std::string& totalText,
                             const std::string& folder) {
    switch (refusal) {
        case StartRefusal::None:
            return std::string();
        case StartRefusal::NameEmpty:
            return "Type a name for the joined file in \"Backup File Name\".";
        case StartRefusal::NameHasSeparator:
            return "The file name must not contain \"/\": type a name only; the folder is the "
                   "Backup Path.";
        case StartRefusal::NameHidden:
            return "The file name must not begin with \".\": such a file would be hidden.";
        case StartRefusal::FewerThanTwo:
            return "You must choose 2 or over 2 files!";
        case StartRefusal::FolderNotFullPath:
            return "Backup Path must be a full folder path, such as /home/you/_Backup_.";
        case StartRefusal::NotEnoughSpace:
            return ReadPrompt("BackupPrompt2") + " " + totalText + ReadPrompt("BackupPrompt3");
        case StartRefusal::CannotCreateFolder:
            return "Cannot create " + folder;
    }
    return std::string();
}

}  // namespace corvane::common
