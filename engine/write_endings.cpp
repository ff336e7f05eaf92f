// The destination's side of a run: refusing a destination before anything is written,
// opening the partial file, telling failures with their reason, and the endings (a whole join
// put in place, what an unfinished run wrote kept, nothing left by a run that wrote nothing).
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "common/run_texts.h"
#include "common/size_limit_text.h"
#include "engine/destination_check.h"
#include "engine/start_checks.h"
#include "engine/write_file_thread.h"
#include "platform/file_size_limit.h"
#include "platform/paths.h"

namespace corvane::engine {

// Writing over one of the sources (or over the partial file's name) would destroy it before
// it is read.
// The destination's refusals that --check and the window tell too (a pipe or a device under
// its name, another run writing it, an existing file the user may not write, or one the user
// did not agree to replace: asked here, when the run meets it) come from the same check.
void TWriteFileThread::RefuseSourceAsDestination() {
    std::vector<std::string> sources;
    for (const TAddCorvaneFile& record : records_) sources.push_back(record.FilePath);
    replaceAllowed_ = host_.ReplaceAllowed();
    DestinationVerdict verdict = CheckDestination(DestPath, sources, replaceAllowed_);
    if (verdict.refusal == RunStatus::DestinationExists && AskReplace()) {
        replaceAllowed_ = true;
        verdict = CheckDestination(DestPath, sources, true);
    }
    if (!verdict.refusal) return;
    if (*verdict.refusal == RunStatus::RefusedSameAsSource)
        outcome_.issues.push_back({verdict.source, RecordingProblem::IsDestination, {}});
    if (*verdict.refusal == RunStatus::DestinationFailed) {
        DestinationFailure(verdict.reason);
        return;
    }
    EndRun(*verdict.refusal);
}

// The front end's answer, asked of it on its UI thread with the path the run writes.
bool TWriteFileThread::AskReplace() {
    bool allowed = false;
    Synchronize([this, &allowed] { allowed = host_.AskReplace(DestPath); });
    return allowed;
}

void TWriteFileThread::OpenDestination() {
    if (NameLength(platform::NamePart(DestPath)) > kMaxNameLength) {
        DestinationFailure(std::strerror(ENAMETOOLONG));
        return;
    }
    bool busy = false;
    std::string reason;
    HeaderWritten = false;
    if (partial_->Create(busy, reason, KeepNamesFor(DestPath, false))) {
        outcome_.staleKept = partial_->StaleKept();
        return;
    }
    if (busy) {
        EndRun(RunStatus::DestinationBusy);
        return;
    }
    DestinationFailure(reason);
}

// The destination could not be made: nothing is read, and the system's reason is reported.
void TWriteFileThread::DestinationFailure(const std::string& reason) {
    outcome_.systemError = reason;
    EndRun(RunStatus::DestinationFailed);
    MarkRestNotReached(0);
}

// Ends the partial file: a whole join is made durable and put in place; what an unfinished
// run wrote is kept without replacing anything (under the destination's name only when no
// file is there); a run that wrote nothing leaves nothing.
void TWriteFileThread::FinishDestination() {
    if (!partial_->Held()) return;  // nothing of this run's exists
    // A failure here is the whole file's, not one recording's.
    Current = nullptr;
    if (!HeaderWritten) {
        std::string reason;
        // Told, not dropped: a partial file left behind takes space and a name.
        if (!partial_->Remove(reason)) {
            if (!outcome_.systemError.empty()) outcome_.systemError += "; ";
            outcome_.systemError +=
                "the partial file " + partial_->Path() + " could not be removed (" + reason + ")";
        }
        TellReleaseError();
        EndRun(RunStatus::NothingToJoin);
        return;
    }
    bool whole = !ended_ && reachedEnd_ && common::OnlyNotes(outcome_.issues);
    if (EndMp4(whole)) return;  // only the MP4 was wanted, and it is kept
    if (!partial_->Seal()) {
        WriteFailure(partial_->Error());
        whole = false;
    }
    bool durable = false;
    if (whole && replaceAllowed_) {
        if (partial_->Replace(durable)) {
            outcome_.writtenPath = DestPath;
            outcome_.writtenComplete = true;
            if (!durable) WriteFailure(partial_->Error());
            TellReleaseError();
            return;
        }
        if (partial_->NameLost()) return NameLost(true);
        // Everything is written and flushed: keep it beside rather than lose it.
        WriteFailure(partial_->Error());
    }
    KeepWritten(whole);
}

// The partial name no longer holds the run's file (a program that renames files in the folder
// put another there, or renamed or removed it, or its folder went): nothing under that name is
// the join, so nothing is put in place or kept under a name, and the user's earlier file stays
// as it was. What was written is wherever that program moved it, if anywhere.
void TWriteFileThread::NameLost(bool whole) {
    const std::string& partial = partial_->Path();
    std::string what;
    if (platform::FileExists(partial) || platform::DirectoryExists(partial)) {
        what = "another file took the name " + partial;
    } else if (!platform::DirectoryExists(destFolder_)) {
        what = "the folder " + destFolder_ + " was removed";
    } else {
        what = partial + (partial_->MovedTo().empty() ? " was removed" : " was renamed");
    }
    outcome_.systemError = what + " during the run, so nothing was put in place";
    outcome_.writtenPath = partial_->MovedTo();
    outcome_.writtenComplete = whole && !outcome_.writtenPath.empty();
    bool durable = false;
    partial_->Keep({}, durable);  // lets go of the lock
    // This status tells it whatever ended the run before.
    ended_ = true;
    outcome_.status = RunStatus::DestinationLost;
}

// Keeps what the run wrote under the destination's name when no file is there, else beside it.
void TWriteFileThread::KeepWritten(bool whole) {
    std::vector<std::string> names{DestPath};
    for (std::string& name : KeepNamesFor(DestPath, whole)) names.push_back(std::move(name));
    bool durable = false;
    outcome_.writtenPath = partial_->Keep(names, durable);
    if (partial_->NameLost()) return NameLost(whole);
    outcome_.writtenComplete = whole;
    if (whole && !durable) WriteFailure(partial_->Error());
    TellReleaseError();
}

// The lock's handle went without a word of the data (nothing is written through it), so a
// failed close loses nothing; it is told when nothing else is.
void TWriteFileThread::TellReleaseError() {
    if (outcome_.systemError.empty()) outcome_.systemError = partial_->ReleaseError();
}

void TWriteFileThread::WriteFailure(int error) {
    if (outcome_.systemError.empty()) outcome_.systemError = DestinationErrorText(error);
    if (Current != nullptr && !ended_) AddIssue(RecordingProblem::WriteFailed);
    EndRun(RunStatus::WriteFailed);
}

// The system's words for a failure of the destination; a file grown past what its file system
// holds in words of its own, naming the folder.
std::string TWriteFileThread::DestinationErrorText(int error) const {
    if (error == 0) return std::string();
    if (platform::IsFileTooLarge(error)) {
        // A limit of the process's own, where the file system has none, is told as what it is.
        const std::int64_t largest = LargestFileFor(destFolder_);
        const std::int64_t own = platform::ProcessFileSizeLimit();
        if (largest < 0 && own >= 0) return common::ProcessLimitText(own);
        return common::TooLargeText(destFolder_, largest);
    }
    return platform::SystemErrorText(error);
}

bool TWriteFileThread::CloseDestination() {
    const bool closed = partial_->CloseWriter();
    if (!closed) WriteFailure(partial_->Error());
    return closed;
}

}  // namespace corvane::engine
