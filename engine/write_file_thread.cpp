#include "engine/write_file_thread.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>

#include "common/playback_binding.h"
#include "engine/start_checks.h"
#include "platform/paths.h"
#include "platform/wide_text.h"

namespace corvane::engine {

using common::Playback;
using common::PlayHeadLength;
using common::PlayOpen;
using common::PlayStopClose;

namespace {

// The longest name a folder entry may have on the file systems the program writes to: 255
// bytes on POSIX file systems, 255 UTF-16 units on Windows ones.
constexpr std::size_t kMaxNameBytes = 255;

std::size_t NameLength(const std::string& name) {
#if defined(_WIN32)
    return platform::WideFromUtf8(name).size();
#else
    return name.size();
#endif
}

// Windows removes no file that is still open, and the lock is an open that shares no delete:
// there it is let go before the partial file is removed (another run that takes the name in
// between holds it the same way, so its file is not removed). The rename goes through the
// lock, which is held until the file has its final name, so no other run can take it and
// empty it in between.
#if defined(_WIN32)
constexpr bool kUnlockBeforeDelete = true;
#else
constexpr bool kUnlockBeforeDelete = false;
#endif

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
    // A folder that already ends with the separator (the root) gets no second one.
    const bool separated = !folder.empty() && folder.back() == platform::kPathSeparator;
    return folder + (separated ? "" : std::string(1, platform::kPathSeparator)) + Mp4FileName(name);
}

std::string PartialPathFor(const std::string& destPath) {
    static constexpr char kSuffix[] = ".partial";
    const std::string name = platform::NamePart(destPath);
    const std::string folder = destPath.substr(0, destPath.size() - name.size());
    if (NameLength(name) + sizeof kSuffix - 1 <= kMaxNameBytes) return destPath + kSuffix;
    // Too long with the suffix: the name's start and a hash of the whole name, so every run
    // into the same destination meets the same partial file (and its lock).
    std::uint64_t fnv = 14695981039346656037ull;  // FNV-1a: the same in every build
    for (const char c : name) fnv = (fnv ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(fnv));
    std::size_t keep = kMaxNameBytes - (sizeof kSuffix - 1) - 17;
#if defined(_WIN32)
    // Names there are UTF-16: a character cut in two would not survive the conversion.
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
#endif
    return folder + name.substr(0, keep) + "~" + hash + kSuffix;
}

std::shared_ptr<TWriteFileThread> StartRun(RunHost& host, platform::Sleeper& sleeper) {
    auto worker = std::make_shared<TWriteFileThread>(host, sleeper);
    worker->Start();
    return worker;
}

void OriginalFrameCallback(int32_t /*port*/, const PlaybackFrame* frame, uintptr_t user) {
    if (frame == nullptr || user == 0) return;
    reinterpret_cast<TWriteFileThread*>(user)->WriteFrame(*frame);
}

TWriteFileThread::TWriteFileThread(RunHost& host, platform::Sleeper& sleeper)
    : WorkerThread(host.Ui()), host_(host), sleeper_(sleeper) {}

// The body must end before this object's members go; the base would join too late.
TWriteFileThread::~TWriteFileThread() {
    Join();
}

void TWriteFileThread::Execute() {
    Synchronize([this] { PrepareRun(); });
    pauseMs_ = host_.PauseMs();
    HeadLength = 0;
    DoneBytes = 0;
    DestPath = FormDestPath(host_.FolderText(), host_.NameText());
    PartialPath = PartialPathFor(DestPath);
    outcome_.destPath = DestPath;

    RefuseSourceAsDestination();
    if (!ended_) OpenDestination();
    if (platform::IsValid(DestHandle)) AppendRecords();
    FinishDestination();
    if (!ended_) {
        outcome_.status = outcome_.issues.empty() ? RunStatus::Complete : RunStatus::Incomplete;
    }
    Synchronize([this] { host_.FinishRun(outcome_); });
}

void TWriteFileThread::PrepareRun() {
    TRunList& runList = host_.RunListToBuild();
    runList.clear();
    ProgressMax = static_cast<std::int32_t>(host_.ListedTotal() / CopyChunk);
    host_.EnterRunningState(ProgressMax);
    BuildRunList(runList, host_.ListEntries());
    records_ = runList;
    for (const TAddCorvaneFile& record : records_)
        outcome_.recordings.push_back({record.FilePath, record.FileSize, 0});
}

// Writing over one of the sources (or over the partial file's name) would destroy it before
// it is read.
void TWriteFileThread::RefuseSourceAsDestination() {
    for (const TAddCorvaneFile& record : records_) {
        for (const std::string& target : {DestPath, PartialPath}) {
            if (record.FilePath == target || platform::SameFile(record.FilePath, target)) {
                outcome_.issues.push_back({record.FilePath, RecordingProblem::IsDestination});
                EndRun(RunStatus::RefusedSameAsSource);
                break;
            }
        }
    }
}

void TWriteFileThread::OpenDestination() {
    // A pipe or a device under the destination's name would take the run's writes (or block
    // them for ever): refused before anything is opened.
    if ((platform::FileExists(DestPath) || platform::DirectoryExists(DestPath)) &&
        !platform::RegularFileExists(DestPath)) {
        EndRun(RunStatus::DestinationNotFile);
        return;
    }
    if (NameLength(platform::NamePart(DestPath)) > kMaxNameBytes) {
        DestinationFailure(std::strerror(ENAMETOOLONG));
        return;
    }
    bool busy = false;
    lockHandle_ = platform::FileCreateLocked(PartialPath, busy);
    if (!platform::IsValid(lockHandle_)) {
        if (busy) {
            EndRun(RunStatus::DestinationBusy);
            return;
        }
        DestinationFailure(platform::LastFileError());
        return;
    }
    DestHandle = platform::FileReopenLocked(lockHandle_, PartialPath,
                                            platform::kOpenReadWrite | platform::kShareExclusive);
    HeaderWritten = false;
    if (!platform::IsValid(DestHandle)) DestinationFailure(platform::LastFileError());
}

// The destination could not be made: nothing is read, and the system's reason is reported.
void TWriteFileThread::DestinationFailure(const std::string& reason) {
    outcome_.systemError = reason;
    EndRun(RunStatus::DestinationFailed);
    MarkRestNotReached(0);
}

void TWriteFileThread::AppendRecords() {
    for (std::size_t i = 0; i < records_.size(); ++i) {
        if (StopRequested()) {
            EndRun(RunStatus::Stopped);
            break;
        }
        Current = &records_[i];
        recordingIndex_.store(static_cast<int>(i));
        // Not there (or a folder): left out without a pause, as a missing file always was.
        if (!platform::FileExists(Current->FilePath)) {
            AddIssue(*FileProblem(Current->FilePath));
            continue;
        }
        DoneBytes = 0;
        const std::int64_t before = bytesWritten_.load();
        AppendFile(Current->FilePath);
        outcome_.recordings[i].appended = bytesWritten_.load() - before;
        if (ended_) {
            if (outcome_.status != RunStatus::Stopped) MarkRestNotReached(i + 1);
            break;
        }
        Pause();
        if (host_.CancelRequested()) {
            outcome_.cancelled = true;
            break;
        }
    }
}

// Makes what was written durable and puts it in place under the destination's name, or, when
// the run wrote nothing worth keeping, removes the partial file and leaves an earlier file of
// that name as it was.
void TWriteFileThread::FinishDestination() {
    if (!platform::IsValid(lockHandle_)) return;  // nothing of this run's exists
    const bool failed = ended_ && (outcome_.status == RunStatus::WriteFailed ||
                                   outcome_.status == RunStatus::DestinationLost ||
                                   outcome_.status == RunStatus::DestinationFailed);
    bool keep = HeaderWritten && !failed;
    // A failure here is the whole file's, not one recording's.
    Current = nullptr;
    if (platform::IsValid(DestHandle)) {
        if (keep && !platform::FileFlush(DestHandle)) {
            WriteFailure();
            keep = false;
        }
        const bool closed = platform::FileClose(DestHandle);
        DestHandle = platform::kInvalidFile;
        if (keep && !closed) {
            WriteFailure();
            keep = false;
        }
    }
    if (keep) {
        if (platform::FileRenameLocked(lockHandle_, PartialPath, DestPath)) {
            if (!platform::FlushFolder(host_.FolderText())) WriteFailure();
        } else {
            // Everything is written and flushed: keep it where it is rather than lose it.
            outcome_.systemError =
                platform::LastFileError() + "; the joined file is kept as " + PartialPath;
            EndRun(RunStatus::WriteFailed);
        }
    } else {
        if (kUnlockBeforeDelete) ReleaseLock();
        platform::FileDelete(PartialPath);
    }
    ReleaseLock();
    if (!HeaderWritten) EndRun(RunStatus::NothingToJoin);
}

void TWriteFileThread::ReleaseLock() {
    if (!platform::IsValid(lockHandle_)) return;
    platform::FileClose(lockHandle_);
    lockHandle_ = platform::kInvalidFile;
}

void TWriteFileThread::WriteFailure() {
    if (outcome_.systemError.empty()) outcome_.systemError = platform::LastFileError();
    if (Current != nullptr && !ended_) AddIssue(RecordingProblem::WriteFailed);
    EndRun(RunStatus::WriteFailed);
}

void TWriteFileThread::AppendFile(const std::string& path) {
    if (!platform::IsValid(DestHandle)) return;
    // Only regular files with bytes in them are read: a pipe or a device could block the run
    // for ever.
    if (const std::optional<RecordingProblem> problem = FileProblem(path)) {
        AddIssue(*problem);
        return;
    }
    // What the library cannot open (no recorder header and no program stream) is not joined:
    // copied raw it would break the joined file.
    if (PlayOpen(PlayPort, path) == 0) {
        PlayStopClose(PlayPort);
        AddIssue(RecordingProblem::NotRecording);
        return;
    }
    HeadLength = PlayHeadLength(PlayPort);
    if (!HeaderWritten) {
        // The first recording, with our header or without: its values start the timeline that
        // the next one continues.
        Playback().GetContinuation(PlayPort, &SpecialAttr1, &SpecialAttr2, &SpecialAttr3);
        PlayStopClose(PlayPort);
        CopyRaw();
        return;
    }
    // Every later recording, a bare program stream too, is replayed so that its clocks
    // continue the joined file's.
    FramePass();
}

void TWriteFileThread::FramePass() {
    const common::PlaybackApi& api = Playback();
    const std::int32_t installed =
        api.SetFrameCallback(PlayPort, 1, 0, SpecialAttr2, SpecialAttr1, SpecialAttr3,
                             OriginalFrameCallback, reinterpret_cast<uintptr_t>(this));
    if ((installed & 0xFF) == 0) {
        PlayStopClose(PlayPort);
        AddIssue(RecordingProblem::Refused);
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
    const std::uint64_t framesBefore = framesSeen_.load();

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

    // No callback runs any more: what the replay left in Buffer is ours to write.
    if (!FlushFrames() || writeFailed_) {
        WriteFailure();
        return;
    }
    if (StopRequested()) {
        EndRun(RunStatus::Stopped);
        return;
    }

    if (!CloseDestination()) return;
    PlayOpen(PlayPort, PartialPath);
    Playback().GetContinuation(PlayPort, &SpecialAttr1, &SpecialAttr2, &SpecialAttr3);
    PlayStopClose(PlayPort);
    if (!ReopenDestination()) EndRun(RunStatus::DestinationLost);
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

bool TWriteFileThread::CloseDestination() {
    const bool closed = platform::FileClose(DestHandle);
    DestHandle = platform::kInvalidFile;
    if (!closed) WriteFailure();
    return closed;
}

bool TWriteFileThread::ReopenDestination() {
    DestHandle = platform::FileReopenLocked(lockHandle_, PartialPath,
                                            platform::kOpenWrite | platform::kShareDenyNone);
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
            if (!Write(Buffer.data(), got)) {
                WriteFailure();
                platform::FileClose(SrcHandle);
                return;
            }
            left -= got;
        }
        HeaderWritten = true;
    }
    if (platform::FileSeek(SrcHandle, Current->StartPos, platform::kSeekBegin) !=
        Current->StartPos) {
        AddIssue(RecordingProblem::ShortRead);
        platform::FileClose(SrcHandle);
        return;
    }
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
        if (!Write(Buffer.data(), got)) {
            WriteFailure();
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

bool TWriteFileThread::Write(const void* data, std::int32_t count) {
    const std::int32_t written = platform::FileWrite(DestHandle, data, count);
    if (written > 0) bytesWritten_.fetch_add(written);
    return written == count;
}

void TWriteFileThread::StepProgress() {
    if (host_.StepsOnUiThread()) {
        Synchronize([this] { host_.StepProgress(); });
    } else {
        host_.StepProgress();
    }
}

void TWriteFileThread::Pause() {
    sleeper_.SleepMs(pauseMs_);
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
