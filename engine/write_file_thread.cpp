#include "engine/write_file_thread.h"

#include <optional>

#include "common/playback_binding.h"
#include "engine/listed_file_check.h"
#include "engine/start_checks.h"
#include "platform/paths.h"

namespace corvane::engine {

using common::Playback;
using common::PlayHeadLength;
using common::PlayOpen;
using common::PlayStopClose;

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
    destFolder_ = host_.FolderText();
    DestPath = FormDestPath(destFolder_, host_.NameText());
    partial_ = std::make_unique<PartialFile>(DestPath);
    outcome_.destPath = DestPath;
    outcome_.earlierFile = platform::RegularFileExists(DestPath);

    RefuseSourceAsDestination();
    if (!ended_) OpenDestination();
    if (partial_->Held()) StartMp4();
    if (partial_->Held()) {
        AppendRecords();
        SettleRecentRecordings();
    }
    FinishDestination();
    EndMp4(false);  // a run that wrote nothing leaves no MP4 either
    if (!ended_) {
        outcome_.status =
            common::OnlyNotes(outcome_.issues) ? RunStatus::Complete : RunStatus::Incomplete;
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
        // Also one that gave nothing and was not named for it (it shrank below its frames).
        if (!ended_ && (outcome_.recordings[i].appended > 0 || !HasIssue(Current->FilePath)))
            CheckSizeAtEnd(i);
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

void TWriteFileThread::AppendFile(const std::string& path) {
    if (!platform::IsValid(DestHandle())) return;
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
    // Where its body starts, from this open: the run list's open may have failed to read it.
    records_[static_cast<std::size_t>(currentIndex_)].StartPos = HeadLength;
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

bool TWriteFileThread::Write(const void* data, std::int32_t count) {
    const platform::FileResult<std::int32_t> written =
        platform::FileWrite(DestHandle(), data, count);
    if (written.value > 0) {
        bytesWritten_.fetch_add(written.value);
        if (tap_ != nullptr) tap_->Written(data, static_cast<std::size_t>(written.value));
        if (mp4_) mp4_->Feed(data, static_cast<std::size_t>(written.value));
    }
    if (written.value == count) return true;
    // The reason goes with the run, not with the thread that met it.
    if (writeError_ == 0) writeError_ = written.error;
    return false;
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
