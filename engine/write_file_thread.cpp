#include "engine/write_file_thread.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "common/playback_binding.h"
#include "platform/paths.h"

namespace corvane::engine {

using common::Playback;
using common::PlayHeadLength;
using common::PlayOpen;
using common::PlayStopClose;

namespace {

std::mutex currentWorkerMutex;
std::shared_ptr<TWriteFileThread> currentWorker;

bool IsTrimmed(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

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

std::string FormDestPath(const std::string& folder, const std::string& name) {
    auto first = std::find_if_not(name.begin(), name.end(), IsTrimmed);
    auto last = std::find_if_not(name.rbegin(), name.rend(), IsTrimmed).base();
    std::string trimmed = first < last ? std::string(first, last) : std::string();
    return folder + platform::kPathSeparator + trimmed + ".mp4";
}

std::shared_ptr<TWriteFileThread> GetCurrentWorker() {
    std::lock_guard lock(currentWorkerMutex);
    return currentWorker;
}

void SetCurrentWorker(std::shared_ptr<TWriteFileThread> worker) {
    {
        std::lock_guard lock(currentWorkerMutex);
        currentWorker.swap(worker);
    }
    // The previous worker, if this was its last reference, is released here, unlocked.
}

std::shared_ptr<TWriteFileThread> StartRun(RunHost& host, platform::Sleeper& sleeper) {
    auto worker = std::make_shared<TWriteFileThread>(host, sleeper);
    SetCurrentWorker(worker);
    worker->Start();
    return worker;
}

void OriginalFrameCallback(int32_t /*port*/, const PlaybackFrame* frame, uintptr_t /*user*/) {
    if (frame == nullptr) return;
    // Our own reference for the call: the worker cannot be released while it writes.
    std::shared_ptr<TWriteFileThread> worker = GetCurrentWorker();
    if (worker) worker->WriteFrame(*frame);
}

TWriteFileThread::TWriteFileThread(RunHost& host, platform::Sleeper& sleeper)
    : WorkerThread(host.Ui()), host_(host), sleeper_(sleeper) {}

// The body must end before this object's members go; the base would join too late.
TWriteFileThread::~TWriteFileThread() {
    Join();
}

void TWriteFileThread::Execute() {
    Synchronize([this] { PrepareRun(); });
    HeadLength = 0;
    DoneBytes = 0;
    DestPath = FormDestPath(host_.FolderText(), host_.NameText());
    outcome_.destPath = DestPath;

    // Creating the destination over one of the sources would destroy it before it is read.
    for (const TAddCorvaneFile& record : records_) {
        if (record.FilePath == DestPath || platform::SameFile(record.FilePath, DestPath)) {
            outcome_.issues.push_back({record.FilePath, RecordingProblem::IsDestination});
            EndRun(RunStatus::RefusedSameAsSource);
        }
    }

    if (!ended_) {
        DestHandle =
            platform::FileCreate(DestPath, platform::kOpenReadWrite | platform::kShareExclusive);
        HeaderWritten = false;
        if (!platform::IsValid(DestHandle)) {
            EndRun(RunStatus::DestinationFailed);
            MarkRestNotReached(0);
        }
    }

    if (platform::IsValid(DestHandle)) {
        for (std::size_t i = 0; i < records_.size(); ++i) {
            if (StopRequested()) {
                EndRun(RunStatus::Stopped);
                break;
            }
            Current = &records_[i];
            if (!platform::FileExists(Current->FilePath)) {
                AddIssue(RecordingProblem::Missing);
                continue;
            }
            DoneBytes = 0;
            AppendFile(Current->FilePath);
            if (ended_) {
                if (outcome_.status != RunStatus::Stopped) MarkRestNotReached(i + 1);
                break;
            }
            Pause();
            if (CancelRequested.load()) {
                outcome_.cancelled = true;
                break;
            }
        }
    }

    if (platform::IsValid(DestHandle)) {
        platform::FileClose(DestHandle);
        DestHandle = platform::kInvalidFile;
    }
    if (!ended_) {
        outcome_.status = outcome_.issues.empty() ? RunStatus::Complete : RunStatus::Incomplete;
    }
    Synchronize([this] { host_.FinishRun(outcome_); });
}

void TWriteFileThread::PrepareRun() {
    if (!RunList) CreateRunList();
    RunList->clear();
    ProgressMax = static_cast<std::int32_t>(TotalSize / CopyChunk);
    host_.EnterRunningState(ProgressMax);
    BuildRunList(host_.ListEntries());
    records_ = *RunList;
}

void TWriteFileThread::AppendFile(const std::string& path) {
    if (!platform::IsValid(DestHandle)) return;
    PlayOpen(PlayPort, path);
    HeadLength = PlayHeadLength(PlayPort);
    if (HeadLength != kHeaderLength) {
        PlayStopClose(PlayPort);
        CopyRaw();
        return;
    }
    if (!HeaderWritten) {
        Playback().GetContinuation(PlayPort, &SpecialAttr1, &SpecialAttr2, &SpecialAttr3);
        PlayStopClose(PlayPort);
        CopyRaw();
        return;
    }
    FramePass();
}

void TWriteFileThread::FramePass() {
    const common::PlaybackApi& api = Playback();
    const std::int32_t installed = api.SetFrameCallback(PlayPort, 1, 0, SpecialAttr2, SpecialAttr1,
                                                        SpecialAttr3, OriginalFrameCallback, 0);
    if ((installed & 0xFF) == 0) {
        PlayStopClose(PlayPort);
        AddIssue(RecordingProblem::Refused);
        return;
    }

    // An end message of an earlier replay that was given up on may still be queued; let the
    // UI thread handle it now so it cannot end this replay's wait.
    Synchronize([] {});
    BytesSinceTick = 0;
    FileEnded.store(false);
    FileEndedOnError.store(false);
    pending_ = 0;
    writeFailed_ = false;

    api.SetEndMessage(PlayPort, host_.NativeHandle(), WM_FILE_END);
    if (api.Play(PlayPort, 0) == 0) {
        AddIssue(RecordingProblem::ReplayNotStarted);
    } else {
        std::uint64_t seen = framesSeen_.load();
        int idlePauses = 0;
        while (!FileEnded.load()) {
            if (StopRequested()) break;
            // A pause like any other, except that the end message cuts it short.
            sleeper_.SleepMsUnless(kPauseMs, FileEnded);
            const std::uint64_t now = framesSeen_.load();
            if (now != seen || inCallback_.load()) {
                seen = now;
                idlePauses = 0;
            } else if (++idlePauses >= kStallPauses) {
                AddIssue(RecordingProblem::ReplayStalled);
                break;
            }
        }
    }
    PlayStopClose(PlayPort);
    if (FileEnded.load() && FileEndedOnError.load()) AddIssue(RecordingProblem::ShortRead);

    // No callback runs any more: what the replay left in Buffer is ours to write.
    if (!FlushFrames() || writeFailed_) {
        AddIssue(RecordingProblem::WriteFailed);
        EndRun(RunStatus::WriteFailed);
        return;
    }
    if (StopRequested()) {
        EndRun(RunStatus::Stopped);
        return;
    }

    platform::FileClose(DestHandle);
    DestHandle = platform::kInvalidFile;
    PlayOpen(PlayPort, DestPath);
    Playback().GetContinuation(PlayPort, &SpecialAttr1, &SpecialAttr2, &SpecialAttr3);
    PlayStopClose(PlayPort);
    if (!ReopenDestination()) EndRun(RunStatus::DestinationLost);
}

bool TWriteFileThread::ReopenDestination() {
    DestHandle = platform::FileOpen(DestPath, platform::kOpenWrite | platform::kShareDenyNone);
    if (!platform::IsValid(DestHandle)) return false;
    if (platform::FileSeek(DestHandle, 0, platform::kSeekEnd) < 0) {
        platform::FileClose(DestHandle);
        DestHandle = platform::kInvalidFile;
        return false;
    }
    return true;
}

void TWriteFileThread::CopyRaw() {
    SrcHandle =
        platform::FileOpen(Current->FilePath, platform::kOpenRead | platform::kShareDenyNone);
    if (!platform::IsValid(SrcHandle)) {
        AddIssue(RecordingProblem::CannotOpen);
        return;
    }
    if (!HeaderWritten) {
        // A header longer than Buffer is copied in Buffer-sized pieces.
        std::int64_t left = std::max<std::int32_t>(HeadLength, 0);
        while (left > 0) {
            const auto want = static_cast<std::int32_t>(std::min<std::int64_t>(left, CopyChunk));
            const std::int32_t got = platform::FileRead(SrcHandle, Buffer.data(), want);
            if (got <= 0) break;
            if (platform::FileWrite(DestHandle, Buffer.data(), got) != got) {
                AddIssue(RecordingProblem::WriteFailed);
                EndRun(RunStatus::WriteFailed);
                platform::FileClose(SrcHandle);
                return;
            }
            left -= got;
        }
        HeaderWritten = true;
    }
    platform::FileSeek(SrcHandle, Current->StartPos, platform::kSeekBegin);
    while (Current->StartPos + DoneBytes < Current->EndPos) {
        if (StopRequested()) {
            EndRun(RunStatus::Stopped);
            break;
        }
        const std::int32_t n =
            Current->StartPos + DoneBytes + CopyChunk < Current->EndPos
                ? CopyChunk
                : static_cast<std::int32_t>(Current->EndPos - DoneBytes - Current->StartPos);
        const std::int32_t got = platform::FileRead(SrcHandle, Buffer.data(), n);
        if (got <= 0) {
            // The source shrank or became unreadable: what is left of it cannot be copied.
            AddIssue(RecordingProblem::ShortRead);
            break;
        }
        if (platform::FileWrite(DestHandle, Buffer.data(), got) != got) {
            AddIssue(RecordingProblem::WriteFailed);
            EndRun(RunStatus::WriteFailed);
            break;
        }
        DoneBytes += got;
        StepProgress();
        Pause();
    }
    platform::FileClose(SrcHandle);
}

void TWriteFileThread::WriteFrame(const PlaybackFrame& frame) {
    CallbackScope scope(inCallback_);
    framesSeen_.fetch_add(1);
    if (!platform::IsValid(DestHandle) || writeFailed_ || StopRequested()) return;
    if (frame.data == nullptr || frame.size <= 0) return;
    DoneBytes += frame.size;
    if (DoneBytes > Current->EndPos) return;

    // Frames are gathered in Buffer and written in blocks; the file's bytes are the same.
    if (frame.size > CopyChunk - pending_ && !FlushFrames()) {
        writeFailed_ = true;
        return;
    }
    if (frame.size >= CopyChunk) {
        if (platform::FileWrite(DestHandle, frame.data, frame.size) != frame.size) {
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
    return platform::FileWrite(DestHandle, Buffer.data(), count) == count;
}

void TWriteFileThread::StepProgress() {
    Synchronize([this] { host_.StepProgress(); });
}

void TWriteFileThread::Pause() {
    sleeper_.SleepMs(kPauseMs);
}

void TWriteFileThread::AddIssue(RecordingProblem problem) {
    outcome_.issues.push_back({Current != nullptr ? Current->FilePath : std::string(), problem});
}

void TWriteFileThread::EndRun(RunStatus status) {
    if (ended_) return;
    ended_ = true;
    outcome_.status = status;
}

void TWriteFileThread::MarkRestNotReached(std::size_t next) {
    for (std::size_t i = next; i < records_.size(); ++i) {
        outcome_.issues.push_back({records_[i].FilePath, RecordingProblem::NotReached});
    }
}

}  // namespace corvane::engine
