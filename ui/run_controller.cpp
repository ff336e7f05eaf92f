// The run controller: the start command and its checks, Cancel, the host the worker talks
// to, the outcome's report, and closing while a run goes on.
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>

#include "common/mp4_texts.h"
#include "common/prompt_text.h"
#include "common/run_texts.h"
#include "engine/shared_state.h"
#include "engine/start_checks.h"
#include "engine/write_file_thread.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "ui/unit_corvane_file.h"
#include "ui/window_shared.h"

namespace corvane::ui {

namespace {

// Where the standard MP4 went, after the designed words, when one was asked for.
std::string Mp4Line(const engine::RunOutcome& outcome) {
    const std::string text = common::Mp4Text(outcome);
    return text.empty() ? text : "\n\n" + text;
}

}  // namespace

bool TFrmCorvaneFile::CheckDestination(const std::string& text) {
    const std::string folder = BackupFolder(text);
    std::int64_t free = -1;
    const int entry = DiskBox->findText(QString::fromStdString(folder),
                                        Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (entry >= 0) {
        const platform::DriveSlot slot =
            services_.drives.Slot(DriveMap[static_cast<std::size_t>(entry)]);
        free = services_.drives.FreeBytes(slot.root);
    } else {
        // A typed folder: the volume that holds it, or its nearest existing parent.
        free = engine::FreeBytesFor(services_.drives, folder);
    }
    const std::int64_t largest = engine::LargestFileFor(folder);
    const engine::StartRefusal refusal = engine::CheckStart(
        {static_cast<std::size_t>(LV1->topLevelItemCount()), TotalSize, folder,
         Edit2->text().toStdString(), free, platform::VolumeMissing(folder), largest});
    if (refusal != engine::StartRefusal::None) {
        // The designed messages have no icon; the ones added for a bad name or folder warn.
        const bool designed = refusal == engine::StartRefusal::FewerThanTwo ||
                              refusal == engine::StartRefusal::NotEnoughSpace;
        services_.dialogs.ShowMessage(
            common::StartRefusalText(
                refusal, Edit1->text().toStdString(), folder,
                CleanFolderText(HomeFolder() + platform::kPathSeparator + "_Backup_"), largest),
            kPromptCaption,
            designed ? platform::MessageIcon::None : platform::MessageIcon::Warning);
        return false;
    }
    BackupPath = folder;
    if (engine::MakeBackupFolder(BackupPath)) return true;
    // The folder as the user typed it (a trailing separator kept), trimmed as the run uses it.
    throw CannotCreateFolder(common::StartRefusalText(engine::StartRefusal::CannotCreateFolder, "",
                                                      engine::TrimName(text), ""));
}

void TFrmCorvaneFile::CorvaneClick() {
    if (running_) return;
    RereadSizes();
    const std::string folder = DiskBox->currentText().toStdString();
    try {
        if (!CheckDestination(folder)) return;
    } catch (const CannotCreateFolder& error) {
        services_.dialogs.ShowError(ErrorBoxText(error.what()), services_.appTitle);
        return;
    }
    Run.CancelRequested = false;
    replaceDeclined_ = false;
    StartWorker();
}

bool TFrmCorvaneFile::AskReplace(const std::string& destPath) {
    replaceDeclined_ =
        !services_.dialogs.AskYesNo(common::ReplaceQuestionText(destPath), kPromptCaption);
    return !replaceDeclined_;
}

void TFrmCorvaneFile::CancelBtnClick() {
    if (Run.CancelRequested) {
        close();
        return;
    }
    Run.CancelRequested = true;
    // The run goes on to the end of the recording in hand, which may take minutes: say at
    // once that the press was taken.
    if (running_) {
        ProgressBar1->setFormat(QString::fromUtf8(common::kStoppingAfterRecordingText));
        ProgressBar1->setTextVisible(true);
    }
}

void TFrmCorvaneFile::WMFileEnd(std::intptr_t lparam) {
    Run.FileEnded.Set(lparam);
}

void TFrmCorvaneFile::EnterRunningState(std::int32_t progressMax) {
    {
        // The worker reads these from its own thread; the controls are disabled from here on.
        std::lock_guard<std::mutex> lock(textsMutex_);
        folderText_ = BackupFolder(DiskBox->currentText().toStdString());
        nameText_ = Edit2->text().toStdString();
    }
    saveMp4_ = SaveMp4->isChecked();
    running_ = true;
    progressMax_ = progressMax;
    // A range of 0..0 would show as a busy bar; the position still never passes progressMax.
    ProgressBar1->setRange(0, std::max(progressMax, 1));
    ProgressBar1->setValue(0);
    ProgressBar1->show();
    CancelBtn->show();
    SetCommandsEnabled(false);
}

void TFrmCorvaneFile::StepProgress() {
    ProgressBar1->setValue(std::min(ProgressBar1->value() + 1, progressMax_));
}

void TFrmCorvaneFile::FinishRun(const engine::RunOutcome& outcome) {
    // The press decides what this run was; it ends with the run, so the next press of Cancel
    // is the first of its own.
    const bool cancelled = Run.CancelRequested.exchange(false);
    ProgressBar1->hide();
    ProgressBar1->setTextVisible(false);
    ProgressBar1->resetFormat();
    SetCommandsEnabled(true);
    running_ = false;
    // The window is closing: nobody is left to read a report. The user's No to the run's
    // question needs none either.
    if (closing_ || outcome.status == engine::RunStatus::Stopped) return;
    if (outcome.status == engine::RunStatus::DestinationExists && replaceDeclined_) return;
    WriteHandOverReport(outcome);

    const auto show = [this](const std::string& text, platform::MessageIcon icon) {
        services_.dialogs.ShowMessage(text, kPromptCaption, icon);
    };
    // The press decides, not what the worker saw of it: a Cancel after the worker's last
    // look (while the join was being flushed), or one followed by a failure of the recording
    // in hand, is still a cancelled run.
    if (cancelled) {
        show(common::kRunCancelledText, platform::MessageIcon::None);
        // A cancelled run that also failed still says so: the file may be broken. Either way
        // the user learns which file holds what was written.
        if (outcome.status != engine::RunStatus::Complete) {
            ReportFailure(outcome);
        } else {
            show(common::OnDiskText(outcome) + Mp4Line(outcome), platform::MessageIcon::None);
        }
        return;
    }
    if (outcome.status == engine::RunStatus::Complete) {
        show(common::kRunOkText, platform::MessageIcon::None);
        // Where the join and its MP4 are when that is not simply their names, a replaced
        // earlier file, and notes (a header that named another codec than its stream): a box
        // of their own.
        std::string notes = common::CompleteRunNotesText(outcome);
        const std::string mp4 = common::Mp4Text(outcome);
        if (!mp4.empty()) notes += (notes.empty() ? "" : "\n\n") + mp4;
        if (!notes.empty()) show(notes, platform::MessageIcon::None);
        FormShow();
        return;
    }
    ReportFailure(outcome);
}

void TFrmCorvaneFile::ReportFailure(const engine::RunOutcome& outcome) {
    std::string text = common::FailureText(outcome);
    if (text.empty()) return;
    if (outcome.status == engine::RunStatus::Incomplete) text += common::kListKeptText;
    text += Mp4Line(outcome);
    services_.dialogs.ShowMessage(text, kPromptCaption, platform::MessageIcon::Warning);
}

engine::TRunList& TFrmCorvaneFile::RunListToBuild() {
    if (!Run.RunList) Run.RunList = std::make_unique<engine::TRunList>();
    return *Run.RunList;
}

bool TFrmCorvaneFile::CancelRequested() const {
    return Run.CancelRequested.load();
}

engine::FileEndSignal& TFrmCorvaneFile::FileEnded() {
    return Run.FileEnded;
}

int TFrmCorvaneFile::PauseMs() const {
    // The worker asks once, as its run starts: a change to the settings file applies from the
    // next run on.
    return common::ReadPauseMs();
}

std::string TFrmCorvaneFile::FolderText() const {
    std::lock_guard<std::mutex> lock(textsMutex_);
    return folderText_;
}

std::string TFrmCorvaneFile::NameText() const {
    std::lock_guard<std::mutex> lock(textsMutex_);
    return nameText_;
}

bool TFrmCorvaneFile::WorkerActive() const {
    return Run.CurrentWorker && !Run.CurrentWorker->Finished();
}

void TFrmCorvaneFile::StartWorker() {
    // A run exists from here until FinishRun, so a second start cannot slip in before the
    // worker's preparation has disabled the commands.
    running_ = true;
    runStartedUs_ = engine::HandoverClockUs();
    Run.CurrentWorker = engine::StartRun(*this, services_.sleeper);
}

std::uint64_t TFrmCorvaneFile::NowMs() const {
    return services_.monotonicMs ? services_.monotonicMs() : services_.sleeper.NowMs();
}

void TFrmCorvaneFile::closeEvent(QCloseEvent* event) {
    if (closing_) {
        event->ignore();
        return;
    }
    closing_ = true;
    // Gone from the screen at once: a write blocked on a frozen share may hold the worker
    // for a while yet, and the window must not look alive meanwhile.
    if (WorkerActive()) hide();
    // Returns once the worker has ended, or once the process end has been asked for.
    StopWorkerAndWait();
    event->accept();
}

bool TFrmCorvaneFile::StopWorkerAndWait() {
    const auto worker = Run.CurrentWorker;
    if (!worker) return true;
    if (!worker->Finished()) {
        worker->RequestStop();
        // The worker and the library's thread wait in calls only this thread can run, so keep
        // serving them until the worker has ended instead of blocking in Join. A stop is
        // honoured within one chunk or frame, unless a write never returns.
        const std::uint64_t start = NowMs();
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (worker->Finished() || NowMs() - start >= kStopWaitMs) loop.quit();
        });
        poll.start(10);
        loop.exec();
        if (!worker->Finished()) {
            // Waiting on would keep the window and the process alive for good. The written
            // part stays as it is.
            workerAbandoned_ = true;
            // Never released, not even at exit: releasing it would wait for it.
            static auto* abandoned = new std::vector<std::shared_ptr<engine::TWriteFileThread>>;
            abandoned->push_back(worker);
            if (services_.endProcess) {
                services_.endProcess();
            } else {
                EndProcessNow();
            }
            return false;
        }
    }
    worker->Join();
    return true;
}

}  // namespace corvane::ui
