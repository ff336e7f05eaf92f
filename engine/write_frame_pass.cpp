// The frame pass: every later recording is replayed through the library, and the frames it
// hands back (on its own thread) are appended, so that their clocks continue the joined file's.
// Every frame the run keeps passes through WriteFrame; the pass ends with the joined file
// closed, read back for the next recording's continuation values, and opened again.
#include <cstring>
#include <optional>

#include "common/playback_binding.h"
#include "engine/listed_file_check.h"
#include "engine/write_file_thread.h"

namespace corvane::engine {

using common::Playback;
using common::PlayOpen;
using common::PlayStopClose;

namespace {

// Marks a callback in progress for the stall check, also when WriteFrame returns early.
class CallbackScope {
  public:
    explicit CallbackScope(std::atomic<bool>& flag) : flag_(flag) { flag_.store(true); }
    ~CallbackScope() { flag_.store(false); }
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;

  private:
    std::atomic<bool>& flag_;
};

}  // namespace

void OriginalFrameCallback(int32_t /*port*/, const PlaybackFrame* frame, uintptr_t user) {
    if (frame == nullptr || user == 0) return;
    reinterpret_cast<TWriteFileThread*>(user)->WriteFrame(*frame);
}

void ReplayReadCallback(int32_t /*port*/, uint64_t offset, const uint8_t* data, int32_t size,
                        uintptr_t user) {
    if (data == nullptr || size <= 0 || user == 0) return;
    reinterpret_cast<TWriteFileThread*>(user)->TapSource(static_cast<std::int64_t>(offset), data,
                                                         size);
}

void TWriteFileThread::FramePass(const std::optional<RecordingIssue>& note) {
    const common::PlaybackApi& api = Playback();
    const std::int32_t installed =
        api.SetFrameCallback(PlayPort, 1, 0, SpecialAttr2, SpecialAttr1, SpecialAttr3,
                             OriginalFrameCallback, reinterpret_cast<uintptr_t>(this));
    if ((installed & 0xFF) == 0) {
        PlayStopClose(PlayPort);
        // Its stream, not its header, decided: a wrong header is named with the refusal.
        outcome_.issues.push_back(
            {Current->FilePath, RecordingProblem::Refused, note ? note->detail : std::string()});
        return;
    }

    // An end message of an earlier replay that was given up on may still be queued; let the
    // UI thread handle it now so it cannot end this replay's wait.
    Synchronize([] {});
    BytesSinceTick = 0;
    FileEndSignal& fileEnded = host_.FileEnded();
    fileEnded.Clear();
    pending_ = 0;
    writeFailed_ = false;
    writeError_ = 0;
    const std::uint64_t framesBefore = framesSeen_.load();

    // A tap sees the replayed recording's bytes as the library reads them.
    if (tap_ != nullptr && api.SetReadCallback != nullptr)
        api.SetReadCallback(PlayPort, ReplayReadCallback, reinterpret_cast<uintptr_t>(this));
    api.SetEndMessage(PlayPort, host_.NativeHandle(), WM_FILE_END);
    if (api.Play(PlayPort, 0) == 0) {
        AddIssue(RecordingProblem::ReplayNotStarted);
    } else {
        WaitForReplayEnd();
    }
    // Stop, then close, as always; how far the replay read is asked in between, while the
    // file is still open.
    api.Stop(PlayPort);
    std::uint64_t position = 0;
    const bool havePosition =
        api.GetReplayPosition != nullptr && api.GetReplayPosition(PlayPort, &position) != 0;
    api.CloseFile(PlayPort);
    if (fileEnded.ended.load()) CheckReplayDelivered(framesBefore, havePosition, position);

    WriteReplayedAndReopen();
}

// After a replay: no callback runs any more, so what the replay left in Buffer is ours to
// write; then the destination is closed, read back and opened again for the next recording.
void TWriteFileThread::WriteReplayedAndReopen() {
    if (!FlushFrames() || writeFailed_) {
        WriteFailure(writeError_);
        return;
    }
    if (StopRequested()) {
        EndRun(RunStatus::Stopped);
        return;
    }

    if (!CloseDestination()) return;
    std::string readBackError;
    if (!ReadBackContinuation(readBackError)) {
        // The next recording would land on the values of the one before: the run ends here
        // (the ending tells a name another file took in words of its own).
        if (outcome_.systemError.empty() && !partial_->NameLost())
            outcome_.systemError = "what was written could not be read back" + readBackError;
        EndRun(RunStatus::DestinationLost);
        return;
    }
    if (!partial_->ReopenWriter()) {
        if (outcome_.systemError.empty())
            outcome_.systemError = "what was written could not be opened again to go on writing (" +
                                   partial_->ErrorText() + ")";
        EndRun(RunStatus::DestinationLost);
    }
}

// The continuation values of the joined file as written so far; false when the library cannot
// open it or tell them, and then the values are left as they were. A joined file without
// timestamps (recordings that carry none) has no values to tell: it goes on with a timeline
// of 0, as it began.
bool TWriteFileThread::ReadBackContinuation(std::string& error) {
    std::uint32_t values[3] = {};
    // The run's own file, whatever another program has put under its partial name.
    const std::string name = partial_->ReadBackName();
    const bool opened = PlayOpen(PlayPort, name) != 0;
    if (const std::string reason = opened ? std::string() : OpenRefusalReason(); !reason.empty())
        error = " (" + reason + ")";
    const bool read =
        opened && Playback().GetContinuation(PlayPort, &values[0], &values[1], &values[2]) != 0;
    PlayStopClose(PlayPort);
    // Read by the partial name: what was read must have been the run's file.
    if (name == partial_->Path() && !partial_->StillOurs()) return false;
    const bool noTimeline = SpecialAttr1 == 0 && SpecialAttr2 == 0 && SpecialAttr3 == 0;
    if (!read) return opened && noTimeline;
    SpecialAttr1 = values[0];
    SpecialAttr2 = values[1];
    SpecialAttr3 = values[2];
    return true;
}

void TWriteFileThread::WaitForReplayEnd() {
    const common::PlaybackApi& api = Playback();
    const auto readPosition = [&api] {
        std::uint64_t position = 0;
        if (api.GetReplayPosition != nullptr) api.GetReplayPosition(PlayPort, &position);
        return position;
    };
    std::uint64_t frames = framesSeen_.load();
    std::uint64_t position = readPosition();
    std::uint64_t lastProgressMs = sleeper_.NowMs();
    const platform::WakeFlag& ended = host_.FileEnded().ended;
    while (!ended.load()) {
        if (StopRequested()) break;
        // A poll, cut short by the end message; its length is not the run's pause, so a run
        // without pauses does not spin here.
        sleeper_.SleepMsUnless(kPauseMs, ended);
        if (ended.load()) break;
        const std::uint64_t nowFrames = framesSeen_.load();
        const std::uint64_t nowPosition = readPosition();
        const std::uint64_t nowMs = sleeper_.NowMs();
        if (nowFrames != frames || nowPosition != position || inCallback_.load()) {
            frames = nowFrames;
            position = nowPosition;
            lastProgressMs = nowMs;
        } else if (nowMs - lastProgressMs >= kStallMs) {
            AddIssue(RecordingProblem::ReplayStalled);
            break;
        }
    }
}

// A replay that reached its end without a read error may still have left part of the listed
// recording out: nothing replayable in it, or a file that ended before its listed size.
void TWriteFileThread::CheckReplayDelivered(std::uint64_t framesBefore, bool havePosition,
                                            std::uint64_t position) {
    if (host_.FileEnded().onError.load()) {
        AddIssue(RecordingProblem::ShortRead);
    } else if (framesSeen_.load() == framesBefore) {
        AddIssue(RecordingProblem::NoFrames);
    } else if (havePosition && static_cast<std::int64_t>(position) < Current->EndPos) {
        AddIssue(RecordingProblem::EndedEarly);
    }
}

void TWriteFileThread::WriteFrame(const PlaybackFrame& frame) {
    CallbackScope scope(inCallback_);
    framesSeen_.fetch_add(1);
    if (!platform::IsValid(DestHandle()) || writeFailed_ || StopRequested()) return;
    if (frame.data == nullptr || frame.size <= 0) return;
    DoneBytes += frame.size;
    if (DoneBytes > Current->EndPos) return;

    // Frames are gathered in Buffer and written in blocks; the file's bytes are the same.
    if (frame.size > CopyChunk - pending_ && !FlushFrames()) {
        writeFailed_ = true;
        return;
    }
    if (frame.size >= CopyChunk) {
        if (!Write(frame.data, frame.size)) {
            writeFailed_ = true;
            return;
        }
    } else {
        std::memcpy(Buffer.data() + pending_, frame.data, static_cast<std::size_t>(frame.size));
        pending_ += frame.size;
    }

    BytesSinceTick += frame.size;
    if (BytesSinceTick > CopyChunk) {
        // What the bar shows must already be in the file.
        if (!FlushFrames()) {
            writeFailed_ = true;
            return;
        }
        StepProgress();
        BytesSinceTick = 0;
    }
}

bool TWriteFileThread::FlushFrames() {
    if (pending_ == 0) return true;
    const std::int32_t count = pending_;
    pending_ = 0;
    return Write(Buffer.data(), count);
}

}  // namespace corvane::engine
