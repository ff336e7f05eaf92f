#include "engine/write_file_thread.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "common/playback_binding.h"
#include "common/run_texts.h"
#include "engine/destination_check.h"
#include "engine/listed_file_check.h"
#include "engine/start_checks.h"
#include "platform/file_copy.h"
#include "platform/paths.h"

namespace corvane::engine {

using common::Playback;
using common::PlayHeadLength;
using common::PlayOpen;
using common::PlayStopClose;

namespace {

// Every recording joined: the run's issues, if any, are notes (a header that named another
// codec than its stream).
bool OnlyNotes(const std::vector<RecordingIssue>& issues) {
    return std::all_of(issues.begin(), issues.end(),
                       [](const RecordingIssue& issue) { return common::IsNote(issue.problem); });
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
    // A folder that already ends with the separator (the root) gets no second one.
    const bool separated = !folder.empty() && folder.back() == platform::kPathSeparator;
    return folder + (separated ? "" : std::string(1, platform::kPathSeparator)) + Mp4FileName(name);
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

void ReplayReadCallback(int32_t /*port*/, uint64_t offset, const uint8_t* data, int32_t size,
                        uintptr_t user) {
    if (data == nullptr || size <= 0 || user == 0) return;
    reinterpret_cast<TWriteFileThread*>(user)->TapSource(static_cast<std::int64_t>(offset), data,
                                                         size);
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
    tap_ = host_.Tap();
    HeadLength = 0;
    DoneBytes = 0;
    DestPath = FormDestPath(host_.FolderText(), host_.NameText());
    partial_ = std::make_unique<PartialFile>(DestPath);
    outcome_.destPath = DestPath;
    outcome_.earlierFile = platform::RegularFileExists(DestPath);

    RefuseSourceAsDestination();
    if (!ended_) OpenDestination();
    if (partial_->Held()) StartMp4();
    if (partial_->Held()) AppendRecords();
    FinishDestination();
    EndMp4(false);  // a run that wrote nothing leaves no MP4 either
    if (!ended_) {
        outcome_.status = OnlyNotes(outcome_.issues) ? RunStatus::Complete : RunStatus::Incomplete;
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

void TWriteFileThread::AppendRecords() {
    std::vector<std::string> paths;
    for (const TAddCorvaneFile& record : records_) paths.push_back(record.FilePath);
    const std::vector<std::optional<std::size_t>> earlier = EarlierListings(paths);
    for (std::size_t i = 0; i < records_.size(); ++i) {
        if (StopRequested()) {
            EndRun(RunStatus::Stopped);
            break;
        }
        Current = &records_[i];
        recordingIndex_.store(static_cast<int>(i));
        currentIndex_ = static_cast<int>(i);
        // Not there (or a folder): left out without a pause, as a missing file always was.
        if (!platform::FileExists(Current->FilePath)) {
            AddIssue(*FileProblem(Current->FilePath));
            continue;
        }
        // Joined once: a second listing of the file (or of a link to it) would repeat it.
        if (earlier[i]) {
            AddIssue(RecordingProblem::Duplicate);
            continue;
        }
        // The size as it stands now, not as it was listed: a recording that was still being
        // copied when it was added is joined to its end.
        records_[i].FileSize = FileSize64(Current->FilePath);
        records_[i].EndPos = records_[i].FileSize;
        DoneBytes = 0;
        const std::int64_t before = bytesWritten_.load();
        AppendFile(Current->FilePath);
        NoteMp4Failure();
        outcome_.recordings[i].appended = bytesWritten_.load() - before;
        if (!ended_ && outcome_.recordings[i].appended > 0) CheckStillGrowing();
        if (ended_) {
            if (outcome_.status != RunStatus::Stopped) MarkRestNotReached(i + 1);
            break;
        }
        Pause();
        if (host_.CancelRequested()) {
            outcome_.cancelled = true;
            reachedEnd_ = i + 1 == records_.size();
            return;
        }
    }
    reachedEnd_ = !ended_;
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

void TWriteFileThread::AppendFile(const std::string& path) {
    if (!platform::IsValid(partial_->Writer())) return;
    // Only regular files with bytes in them are read: a pipe or a device could block the run
    // for ever.
    if (const std::optional<RecordingProblem> problem = FileProblem(path)) {
        AddIssue(*problem);
        return;
    }
    // What the library cannot open, or opens and finds nothing to play in (a header alone,
    // or with text, noise or zeros behind it), is not joined, wherever it stands: copied raw
    // it would break the joined file, and as the first it would give the next ones a
    // timeline that does not exist.
    const std::int32_t opened = PlayOpen(PlayPort, path);
    if (const std::optional<RecordingIssue> problem = OpenedFileProblem(path, opened)) {
        PlayStopClose(PlayPort);
        outcome_.issues.push_back(*problem);
        return;
    }
    const std::optional<RecordingIssue> note = OpenedFileNote(path);
    HeadLength = PlayHeadLength(PlayPort);
    BeginMp4Recording();
    if (!HeaderWritten) {
        // The first recording, with our header or without: its values start the timeline that
        // the next one continues. A recording without timestamps has none: the next ones then
        // continue a timeline of 0 and accept any stream (value3 0), not stale values.
        if (Playback().GetContinuation(PlayPort, &SpecialAttr1, &SpecialAttr2, &SpecialAttr3) == 0)
            SpecialAttr1 = SpecialAttr2 = SpecialAttr3 = 0;
        PlayStopClose(PlayPort);
        CopyRaw();
    } else {
        // Every later recording, a bare program stream too, is replayed so that its clocks
        // continue the joined file's.
        FramePass(note);
    }
    if (note && !ended_ && DoneBytes > 0) outcome_.issues.push_back(*note);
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
        WriteFailure();
        return;
    }
    if (StopRequested()) {
        EndRun(RunStatus::Stopped);
        return;
    }

    if (!CloseDestination()) return;
    if (!ReadBackContinuation()) {
        // The next recording would land on the values of the one before: the run ends here.
        if (outcome_.systemError.empty())
            outcome_.systemError = "what was written could not be read back";
        EndRun(RunStatus::DestinationLost);
        return;
    }
    if (!partial_->ReopenWriter()) EndRun(RunStatus::DestinationLost);
}

// The continuation values of the joined file as written so far; false when the library cannot
// open it or tell them, and then the values are left as they were. A joined file without
// timestamps (recordings that carry none) has no values to tell: it goes on with a timeline
// of 0, as it began.
bool TWriteFileThread::ReadBackContinuation() {
    std::uint32_t values[3] = {};
    const bool opened = PlayOpen(PlayPort, partial_->Path()) != 0;
    const bool read =
        opened && Playback().GetContinuation(PlayPort, &values[0], &values[1], &values[2]) != 0;
    PlayStopClose(PlayPort);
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

bool TWriteFileThread::CloseDestination() {
    const bool closed = partial_->CloseWriter();
    if (!closed) WriteFailure();
    return closed;
}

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
    // Bytes a tap must see pass through the program.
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

void TWriteFileThread::WriteFrame(const PlaybackFrame& frame) {
    CallbackScope scope(inCallback_);
    framesSeen_.fetch_add(1);
    if (!platform::IsValid(partial_->Writer()) || writeFailed_ || StopRequested()) return;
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
    const std::int32_t written = platform::FileWrite(partial_->Writer(), data, count);
    if (written > 0) {
        bytesWritten_.fetch_add(written);
        if (tap_ != nullptr) tap_->Written(data, static_cast<std::size_t>(written));
        if (mp4_) mp4_->Feed(data, static_cast<std::size_t>(written));
    }
    return written == count;
}

void TWriteFileThread::TapSource(std::int64_t offset, const void* data, std::int32_t size) {
    if (tap_ != nullptr && currentIndex_ >= 0)
        tap_->SourceRead(static_cast<std::size_t>(currentIndex_), offset, data,
                         static_cast<std::size_t>(size));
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
