// The worker's steps for the standard MP4 beside the join: the MP4 is fed with the bytes the
// run appends (engine/mp4_side.h), so the sources are read once for both files.
#include "engine/recording_times.h"
#include "engine/write_file_thread.h"

namespace corvane::engine {

void TWriteFileThread::StartMp4() {
    if (host_.Mp4() == Mp4Choice::kNone) return;
    outcome_.recorderFileWanted = host_.Mp4() != Mp4Choice::kOnly;
    // Only the MP4 wanted: it takes the destination's name, and the recorder file written on
    // the way there is removed at the end.
    const std::string mp4Path = host_.Mp4() == Mp4Choice::kOnly ? DestPath : Mp4PathFor(DestPath);
    mp4_ = std::make_unique<Mp4Side>(mp4Path, PartialPathFor(Mp4PathFor(DestPath)));
    outcome_.mp4Path = mp4_->Path();
    bool busy = false;
    std::string reason;
    if (mp4_->Start(busy, reason)) {
        std::int64_t bytes = 0;
        for (const TAddCorvaneFile& record : records_) bytes += record.FileSize;
        mp4_->ExpectSize(bytes, static_cast<int>(records_.size()));
        return;
    }
    // The recorder file is still made.
    outcome_.mp4Problem = busy ? "another run is writing it" : reason;
    outcome_.recorderFileWanted = true;
    mp4_.reset();
}

// The recording open on the port now is the next one to reach the MP4.
void TWriteFileThread::BeginMp4Recording() {
    if (mp4_) mp4_->BeginRecording(Current->FilePath, OpenRecordingTimes().startUs.value_or(0));
}

// The first recording the MP4 could not carry is named; the join goes on without the MP4.
void TWriteFileThread::NoteMp4Failure() {
    if (!mp4_ || mp4Noted_) return;
    const std::string failure = mp4_->Failure();
    if (failure.empty()) return;
    mp4Noted_ = true;
    outcome_.issues.push_back({Current->FilePath, RecordingProblem::NotInMp4, failure});
}

// Ends the MP4; true when only the MP4 was wanted and it was kept, and the recorder file (a
// step towards it) is removed.
bool TWriteFileThread::EndMp4(bool whole) {
    if (!mp4_) return false;
    mp4_->End(whole && !mp4Noted_, host_.ReplaceAllowed(), outcome_);
    mp4_.reset();
    if (outcome_.recorderFileWanted || outcome_.mp4WrittenPath.empty()) {
        outcome_.recorderFileWanted = true;  // kept, since no MP4 holds the join
        return false;
    }
    // The MP4 is what the run leaves: the words for the joined file speak of it.
    outcome_.writtenPath = outcome_.mp4WrittenPath;
    outcome_.writtenComplete = outcome_.mp4Complete;
    std::string reason;
    if (!partial_->Remove(reason)) outcome_.systemError = reason;
    TellReleaseError();
    return true;
}

}  // namespace corvane::engine
