// The destination's side of a run: refusing a destination before anything is written,
// opening the partial file, telling failures with their reason, and the endings (a whole join
// put in place, what an unfinished run wrote kept, nothing left by a run that wrote nothing).
#include "engine/write_file_thread.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "common/run_texts.h"
#include "engine/destination_check.h"
#include "platform/paths.h"

namespace corvane::engine {

// Writing over one of the sources (or over the partial file's name) would destroy it before
// it is read.
// The destination's refusals that --check and the window tell too (a pipe or a device under
// its name, another run writing it, an existing file the user did not agree to replace or
// may not write) come from the same check.
void TWriteFileThread::RefuseSourceAsDestination() {
    std::vector<std::string> sources;
    for (const TAddCorvaneFile& record : records_) sources.push_back(record.FilePath);
    const DestinationVerdict verdict = CheckDestination(DestPath, sources, host_.ReplaceAllowed());
    if (!verdict.refusal) return;
    if (*verdict.refusal == RunStatus::RefusedSameAsSource)
        outcome_.issues.push_back({verdict.source, RecordingProblem::IsDestination, {}});
    if (*verdict.refusal == RunStatus::DestinationFailed) {
        DestinationFailure(verdict.reason);
        return;
    }
    EndRun(*verdict.refusal);
}

void TWriteFileThread::OpenDestination() {
    if (NameLength(platform::NamePart(DestPath)) > kMaxNameLength) {
        DestinationFailure(std::strerror(ENAMETOOLONG));
        return;
    }
    bool busy = false;
    std::string reason;
    HeaderWritten = false;
    if (partial_->Create(busy, reason)) return;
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
    bool whole = !ended_ && reachedEnd_ && OnlyNotes(outcome_.issues);
    if (EndMp4(whole)) return;  // only the MP4 was wanted, and it is kept
    if (!partial_->Seal()) {
        WriteFailure();
        whole = false;
    }
    bool durable = false;
    if (whole && host_.ReplaceAllowed()) {
        if (partial_->Replace(durable)) {
            outcome_.writtenPath = DestPath;
            outcome_.writtenComplete = true;
            if (!durable) WriteFailure();
            TellReleaseError();
            return;
        }
        // Everything is written and flushed: keep it beside rather than lose it.
        WriteFailure();
    }
    KeepWritten(whole);
}

// Keeps what the run wrote under the destination's name when no file is there, else beside it.
void TWriteFileThread::KeepWritten(bool whole) {
    std::vector<std::string> names{DestPath};
    for (std::string& name : KeepNamesFor(DestPath, whole)) names.push_back(std::move(name));
    bool durable = false;
    outcome_.writtenPath = partial_->Keep(names, durable);
    outcome_.writtenComplete = whole;
    if (whole && !durable) WriteFailure();
    TellReleaseError();
}

// The lock's handle went without a word of the data (nothing is written through it), so a
// failed close loses nothing; it is told when nothing else is.
void TWriteFileThread::TellReleaseError() {
    if (outcome_.systemError.empty()) outcome_.systemError = partial_->ReleaseError();
}

void TWriteFileThread::WriteFailure() {
    if (outcome_.systemError.empty()) outcome_.systemError = platform::LastFileError();
    if (Current != nullptr && !ended_) AddIssue(RecordingProblem::WriteFailed);
    EndRun(RunStatus::WriteFailed);
}

bool TWriteFileThread::CloseDestination() {
    const bool closed = partial_->CloseWriter();
    if (!closed) WriteFailure();
    return closed;
}

// A recording still being written when its turn came was joined up to its size then; what
// was added while it was joined is not in the joined file, and the user is told so.
void TWriteFileThread::CheckStillGrowing() {
    const std::int64_t now = FileSize64(Current->FilePath);
    if (now <= Current->EndPos) return;
    const std::int64_t upTo = std::min(Current->EndPos, Current->StartPos + DoneBytes);
    outcome_.issues.push_back({Current->FilePath, RecordingProblem::StillGrowing,
                               common::StillGrowingDetail(std::max<std::int64_t>(upTo, 0))});
}

}  // namespace corvane::engine
