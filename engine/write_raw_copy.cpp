// The first recording appended is copied byte for byte, header included: its bytes start the
// joined file and its clocks the timeline the later recordings continue.
#include <algorithm>

#include "common/run_texts.h"
#include "engine/write_file_thread.h"
#include "platform/file_copy.h"

namespace corvane::engine {

// The joined file's header, from the first recording copied whole; false (the source closed)
// when it could not be read or written. A header that cannot be read leaves the recording out
// (the next one supplies the header) when none of it was written yet; otherwise the run ends,
// as the joined file would begin with a broken header.
bool TWriteFileThread::CopyRawHeader() {
    // A header longer than Buffer is copied in Buffer-sized pieces.
    std::int64_t left = std::max<std::int32_t>(HeadLength, 0);
    while (left > 0) {
        const auto want = static_cast<std::int32_t>(std::min<std::int64_t>(left, CopyChunk));
        const platform::FileResult<std::int32_t> got =
            platform::FileRead(SrcHandle, Buffer.data(), want);
        if (got.value <= 0 || (got.error != 0 && got.value < want)) {
            // A read error, or the end of the file inside its own header.
            const bool begun = left < HeadLength;
            outcome_.issues.push_back(
                {Current->FilePath, RecordingProblem::ShortRead,
                 got.error != 0 ? platform::SystemErrorText(got.error) : std::string()});
            if (begun) {
                HeaderWritten = true;  // keep what was written: it is told as incomplete
                EndRun(RunStatus::Incomplete);
            }
            CloseSource();
            return false;
        }
        TapSource(HeadLength - left, Buffer.data(), got.value);
        if (!Write(Buffer.data(), got.value)) {
            WriteFailure(writeError_);
            CloseSource();
            return false;
        }
        left -= got.value;
    }
    HeaderWritten = true;
    return true;
}

void TWriteFileThread::CopyRaw() {
    const platform::FileResult<platform::FileHandle> opened =
        platform::FileOpen(Current->FilePath, platform::kOpenRead | platform::kShareDenyNone);
    SrcHandle = opened;
    if (!platform::IsValid(SrcHandle)) {
        outcome_.issues.push_back(
            {Current->FilePath, RecordingProblem::CannotOpen,
             common::CannotOpenDetail(platform::SystemErrorText(opened.error))});
        return;
    }
    if (!HeaderWritten && !CopyRawHeader()) return;
    const platform::FileResult<std::int64_t> at =
        platform::FileSeek(SrcHandle, Current->StartPos, platform::kSeekBegin);
    if (at.value != Current->StartPos) {
        ReadFailure(at.error);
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
        std::int32_t got = kernelCopy ? platform::FileCopyRange(SrcHandle, DestHandle(), n) : -1;
        if (got > 0) {
            bytesWritten_.fetch_add(got);
        } else {
            kernelCopy = false;
            const platform::FileResult<std::int32_t> read =
                platform::FileRead(SrcHandle, Buffer.data(), n);
            got = read.value;
            if (got <= 0) {
                // The source shrank or became unreadable: what is left of it cannot be copied.
                ReadFailure(read.error);
                break;
            }
            TapSource(Current->StartPos + DoneBytes, Buffer.data(), got);
            if (!Write(Buffer.data(), got)) {
                WriteFailure(writeError_);
                break;
            }
        }
        DoneBytes += got;
        StepProgress();
        Pause();
    }
    CloseSource();
}

// The recording in hand could not be read on: named as cut short, with the system's reason
// when a read failed (none when the file simply ended early).
void TWriteFileThread::ReadFailure(int error) {
    outcome_.issues.push_back({Current->FilePath, RecordingProblem::ShortRead,
                               error != 0 ? platform::SystemErrorText(error) : std::string()});
}

// A source is only read: what was read from it is already in Buffer or the destination, so a
// failed close loses nothing of the joined file and changes nothing the run could act on.
void TWriteFileThread::CloseSource() {
    const bool closed = platform::FileClose(SrcHandle);
    SrcHandle = platform::kInvalidFile;
    static_cast<void>(closed);
}

}  // namespace corvane::engine
