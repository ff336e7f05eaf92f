#pragma once
// The main window: the list of recordings, the destination choice and checks, the commands
// that start and cancel a run, and what the merge worker needs from the window. Its code lives
// in rooms: window_form.cpp (the designed controls), recording_list.cpp (the list and its
// total), run_controller.cpp (start, cancel, the worker's host, outcome, closing).
#include <QMainWindow>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/handover_report.h"
#include "engine/run_host.h"
#include "engine/verdict_reader.h"
#include "engine/write_file_thread.h"
#include "platform/drives.h"
#include "platform/qt/user_dialogs.h"
#include "platform/sleeper.h"
#include "ui/listed_recordings.h"
#include "ui/parts_run.h"
#include "ui/run_state.h"

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace corvane::ui {

class TimelineWindow;

// What the window uses of the machine; tests hand in scripted forms.
struct WindowServices {
    platform::UiDispatcher& ui;
    platform::UserDialogs& dialogs;
    platform::Drives& drives;
    platform::Clock& clock;
    platform::Sleeper& sleeper;
    std::string appTitle;  // caption of the application's error box
    // A monotonic clock in milliseconds for the bound on closing during a run; when empty, the
    // sleeper's clock.
    std::function<std::uint64_t()> monotonicMs = {};
    // Ends the process at once. Called when the window closes during a run and the worker has
    // not ended within kStopWaitMs of the stop request (a write that never returns: a
    // destination on a dead network share, a pipe nobody reads); the program passes
    // EndProcessNow. When empty, EndProcessNow.
    std::function<void()> endProcess = {};
    // What the engine tells of a listed file, read on the list's own reader thread; when
    // empty, engine::CheckListedFile. Tests count the reads through it.
    engine::VerdictReader::Check checkFile = {};
};

// How long a closing window waits for the run it stopped before it ends the program anyway.
constexpr std::uint64_t kStopWaitMs = 5000;

// Ends the process at once, without running exit handlers or destructors (std::_Exit): a
// worker stuck in a write would make either wait for it.
[[noreturn]] void EndProcessNow();

// Raised when the backup folder cannot be made; the start command shows it in the error box.
class CannotCreateFolder : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Ordinal comparison after folding a-z to upper case; column 0 compares the captions,
// column n the sub-item n - 1. Negative when a sorts first.
int CompareByText(const QTreeWidgetItem& a, const QTreeWidgetItem& b, int column);
int CompareText(const std::string& a, const std::string& b);

// The program file's name without folder and without everything from its first period,
// every character after the first in lower case.
std::string AppTitleFromPath(const std::string& programPath);
// The error box text: a period is appended when the last character's code is above ".".
std::string ErrorBoxText(const std::string& text);
// A folder text with each run of separators made one and no separator at the end, except for
// the root itself.
std::string CleanFolderText(const std::string& text);

class TFrmCorvaneFile : public QMainWindow, public engine::RunHost {
    Q_OBJECT

  public:
    explicit TFrmCorvaneFile(WindowServices services, QWidget* parent = nullptr);
    ~TFrmCorvaneFile() override;

    // Commands and handlers.
    void AddFileClick();
    // The add step of Add File and of a drop on the list: refuses the latest run's recordings
    // and what is listed already (by path or as the same file), lists the rest with their
    // sizes, sorts and shows the total; each new recording's start and duration are read on
    // the list's reader thread and fill its tooltip when they come. Does nothing while a run
    // is in progress, which holds the library's port.
    void AddPaths(const std::vector<std::string>& paths);
    // Listed files whose verdicts have not reached the list yet.
    std::size_t VerdictsPending() const;
    void DelFileClick();
    void CorvaneClick();
    void CancelBtnClick();
    void Exit1Click();
    void Btn1Click();
    void Btn2Click();
    void Btn3Click();
    void FormShow();
    void WMFileEnd(std::intptr_t lparam = 0);

    void FillDriveBox();
    void SetNameDefault();
    bool CheckDestination(const std::string& folder);
    // The Backup Path text as the run uses it: a leading "~" is the home folder, and the
    // separators are cleaned (CleanFolderText).
    std::string BackupFolder(const std::string& text) const;
    bool NotListed(const std::string& path) const;
    bool Running() const { return running_; }
    // True while a worker exists that has not ended.
    bool WorkerActive() const;

    // For the worker.
    platform::UiDispatcher& Ui() override { return services_.ui; }
    void EnterRunningState(std::int32_t progressMax) override;
    void StepProgress() override;
    void FinishRun(const engine::RunOutcome& outcome) override;
    std::vector<engine::ListEntry> ListEntries() const override;
    std::string FolderText() const override;
    std::string NameText() const override;
    std::int64_t ListedTotal() const override;
    engine::TRunList& RunListToBuild() override;
    bool CancelRequested() const override;
    engine::FileEndSignal& FileEnded() override;
    int PauseMs() const override;
    // The run asks when it meets a file under the destination's name: "Replace it?", No the
    // default.
    bool AskReplace(const std::string& destPath) override;
    engine::Mp4Choice Mp4() const override {
        return saveMp4_.load() ? engine::Mp4Choice::kBeside : engine::Mp4Choice::kNone;
    }
    platform::WindowHandle NativeHandle() const override { return handle_; }

    // Box entry k of DiskBox stands for drive slot DriveMap[k].
    std::array<std::uint8_t, platform::kDriveSlots> DriveMap{};
    // The folder of the latest check that found enough free space.
    std::string BackupPath;
    // The sum of the listed sizes.
    std::int64_t TotalSize = 0;
    // The run list, the cancel request, the end-of-file signal and the worker.
    RunState Run;

    // Controls, with their designed names.
    QLabel* Label1;
    QComboBox* DiskBox;
    QLabel* Label2;
    QLineEdit* Edit2;
    QFrame* Panel1;
    QPushButton* Btn1;
    QPushButton* Btn2;
    QPushButton* Btn3;
    QTreeWidget* LV1;
    QLabel* Label3;
    QLineEdit* Edit1;
    QProgressBar* ProgressBar1;
    QPushButton* CancelBtn;
    QMenu* FFile1;
    QAction* AddFile;
    QAction* DelFile;
    QAction* Corvane;
    QAction* SaveMp4;  // "Also save a standard MP4" (checkable, in the Corvane menu)
    QAction* Exit1;
    // The Corvane menu: the start command, and whether a run writes a hand-over report
    // (kept in the settings file).
    QMenu* CorvaneMenu;
    QAction* TimelineItem;
    QAction* HandOverReport;

    // The listed recordings, shared by the list, the timeline window and the report.
    ListedRecordings Listed;
    // Opens the timeline window (made on first use), or raises it.
    void ShowTimeline();
    TimelineWindow* Timeline() const { return timeline_.get(); }

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Recording files dropped on the list are added as Add File adds them.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The designed form, in the order it is built.
    void BuildControls();
    void BuildPathRow(QWidget* central);
    void BuildButtonPanel(QWidget* central);
    void BuildList(QWidget* central);
    void BuildTotalAndProgress(QWidget* central);
    void BuildMenus();
    void ConnectCommands();
    void SetTabOrder();
    void SortList();
    // Each row's tooltip: start, duration, and the gap to the row above.
    void UpdateRowTips();
    // The paths of the latest run's records (refused by the add step).
    std::unordered_set<std::string> RunListPaths() const;
    // Verdicts from the reader thread, into the rows they were read for (those still listed).
    void ApplyVerdicts(engine::VerdictReader::Batch batch);
    void RereadSizes();
    void SetCommandsEnabled(bool enabled);
    void StartWorker();
    // Asks a running worker to stop and keeps the UI thread serving it until it has ended, for
    // kStopWaitMs at most; then ends the process. False when the worker is still running (the
    // end-process hook returned), in which case it is left as it is.
    bool StopWorkerAndWait();
    std::uint64_t NowMs() const;
    std::string HomeFolder() const;
    // The message for a run that did not append everything.
    void ReportFailure(const engine::RunOutcome& outcome);
    // The hand-over report (ui/handover_report.cpp): the menu item's setting, read at start and
    // kept when changed, and the report written beside the join after a run that kept one.
    void LoadHandOverSetting();
    void KeepHandOverSetting(bool on);
    void WriteHandOverReport(const engine::RunOutcome& outcome);
    // Brings Listed up to date with the list's rows (after every change of the list).
    void SyncListed();
    // A join in parts (ui/join_in_parts.cpp). OfferParts asks whether to join in parts where
    // the folder's file system cannot hold the join (or names the recording no part can
    // hold); true when the user agreed. ContinueParts, as a part's run ends, starts the next
    // one after a whole part (true), else leaves the end to FinishRun. The rest give the part
    // in hand's recordings and report, and the parts' summary for the last message.
    bool OfferParts(const std::string& folder, std::int64_t largest);
    bool ContinueParts(const engine::RunOutcome& outcome);
    std::string PartsSummary() const;
    std::vector<engine::ListEntry> PartEntries() const;
    void SliceForPart(std::vector<engine::HandoverRecording>& recordings) const;
    std::vector<engine::HandoverFile> PartFiles() const;

    WindowServices services_;
    platform::WindowHandle handle_ = 0;
    bool shown_ = false;
    bool running_ = false;
    bool closing_ = false;
    bool workerAbandoned_ = false;  // the process end was asked for while the worker ran
    std::int32_t progressMax_ = 0;  // the bar's range; Qt shows a busy bar for 0..0
    // The user said No to the run's question: its refusal needs no message.
    bool replaceDeclined_ = false;
    std::unique_ptr<TimelineWindow> timeline_;
    std::int64_t runStartedUs_ = 0;  // when the latest run was started, for its report
    // "Also save a standard MP4" as it was when the run started (read by the worker).
    std::atomic<bool> saveMp4_{false};
    // Reads the listed files' verdicts off the UI thread; held while a run uses the port.
    std::unique_ptr<engine::VerdictReader> verdicts_;
    mutable std::mutex textsMutex_;
    std::string folderText_;
    std::string nameText_;
    // The join in parts the user agreed to, from the start command to the last part's end.
    std::optional<PartsRun> parts_;
};

}  // namespace corvane::ui
