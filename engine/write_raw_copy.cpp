// The first recording appended is copied byte for byte, header included: its bytes start the
// joined file and its clocks the timeline the later recordings continue.
#include "engine/write_file_thread.h"

#include <algorithm>

#include "common/run_texts.h"
#include "platform/file_copy.h"

namespace corvane::engine {

// The joined file's header, from the first recording copied whole; false (the run ended, the
// source closed) when it could not be written.
bool TWriteFileThread::CopyRawHeader() {
    // A header longer than Buffer is copied in Buffer-sized pieces.
    std::int64_t left = std::max<std::int32_t>(HeadLength, 0);
    while (left > 0) {
        const auto want = static_cast<std::int32_t>(std::min<std::int64_t>(left, CopyChunk));
        const std::int32_t got = platform::FileRead(SrcHandle, Buffer.data(), want);
        if (got <= 0) break;
        TapSource(HeadLength - left, Buffer.data(), got);
        if (!Write(Buffer.data(), got)) {
            WriteFailure();
            CloseSource();
            return false;
        }
        left -= got;
    }
    HeaderWritten = true;
    return true;
}

void TWriteFileThread::CopyRaw() {
    SrcHandle =
        platform::FileOpen(Current->FilePath, platform::kOpenRead | platform::kShareDenyNone);
    if (!platform::IsValid(SrcHandle)) {
        outcome_.issues.push_back({Current->FilePath, RecordingProblem::CannotOpen,
                                   common::CannotOpenDetail(platform::LastFileError())});
        return;
    }
    if (!HeaderWritten && !CopyRawHeader()) return;
    if (platform::FileSeek(SrcHandle, Current->StartPos, platform::kSeekBegin) !=
        Current->StartPos) {
        AddIssue(RecordingProblem::ShortRead);
        CloseSource();
        return;
    }
    // Bytes a tap or the MP4 must see pass through the program.
    bool kernelCopy = tap_ == nullptr && !mp4_;
    while (Current->StartPos + DoneBytes < Current->EndPos) {
        if (StopRequested()) {
            EndRun(RunStatus::Stopped);
            break;
        }
        const std::int32_t n =
            Current->StartPos + DoneBytes + CopyChunk < Current->EndPos
                ? CopyChunk
                : static_cast<std::int32_t>(Current->EndPos - DoneBytes - Current->StartPos);
        // The kernel copies where it can; where it copies nothing (no such copy between these
        // files, the end, a failure) the bytes pass through Buffer, which also tells a read
        // failure from a write failure.
        std::int32_t got =
            kernelCopy ? platform::FileCopyRange(SrcHandle, partial_->Writer(), n) : -1;
        if (got > 0) {
            bytesWritten_.fetch_add(got);
        } else {
            kernelCopy = false;
            got = platform::FileRead(SrcHandle, Buffer.data(), n);
            if (got <= 0) {
                // The source shrank or became unreadable: what is left of it cannot be copied.
                AddIssue(RecordingProblem::ShortRead);
                break;
            }
            TapSource(Current->StartPos + DoneBytes, Buffer.data(), got);
            if (!Write(Buffer.data(), got)) {
                WriteFailure();
                break;
            }
        }
        DoneBytes += got;
        StepProgress();
        Pause();
    }
    CloseSource();
}

// A source is only read: what was read from it is already in Buffer or the destination, so a
// failed close loses nothing of the joined file and changes nothing the run could act on.
void TWriteFileThread::CloseSource() {
    const bool closed = platform::FileClose(SrcHandle);
    SrcHandle = platform::kInvalidFile;
    static_cast<void>(closed);
}

}  // namespace corvane::engine
