/*
 * Builds the main window and takes it down, with the helpers for its title, error texts and
 * folders. The constructor makes the controls first, then the parts that use them or call back
 * into the window; the destructor stops the worker before releasing what the worker and those
 * callbacks rely on.
 */
#include "ui/unit_corvane_file.h"

#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>

#include "engine/start_checks.h"
#include "platform/paths.h"
#include "platform/window_home.h"
#include "platform/window_messages.h"
#include "ui/timeline_window.h"
#include "ui/window_shared.h"

namespace corvane::ui {

// Cuts at the first dot and lowers ASCII capitals after the first character: MyTool.v2.exe becomes
// Mytool.
std::string AppTitleFromPath(const std::string& programPath) {
    std::string name = platform::NamePart(programPath);
    name = name.substr(0, name.find('.'));
    for (std::size_t i = 1; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c >= 'A' && c <= 'Z') name[i] = static_cast<char>(c - 'A' + 'a');
    }
    return name;
}

// Compares character codes: letters, digits and a question mark get a full stop, an exclamation
// mark does not. The cast makes bytes of non-ASCII letters count as high.
std::string ErrorBoxText(const std::string& text) {
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') return text + ".";
    return text;
}

std::string CleanFolderText(const std::string& text) {
    return engine::CleanFolderText(text);
}

// _Exit runs no destructors or exit handlers, so nothing here can wait for the stuck worker.
void EndProcessNow() {
    std::fputs(
        "Corvane Files: the run did not stop after the window was closed (a write to the "
        "destination does not return); ending without it. The part written so far stays "
        "beside the destination.\n",
        stderr);
    std::_Exit(1);
}

TFrmCorvaneFile::TFrmCorvaneFile(WindowServices services, QWidget* parent)
    : QMainWindow(parent), services_(std::move(services)) {
    BuildControls();
    // FormCreate.
    LV1->clear();
    Run.RunList = std::make_unique<engine::TRunList>();
    verdicts_ = std::make_unique<engine::VerdictReader>(
        services_.ui,
        [this](engine::VerdictReader::Batch batch) { ApplyVerdicts(std::move(batch)); },
        services_.checkFile);
    FillDriveBox();
    // The handler captures this window, hence the matching UnregisterWindow in the destructor.
    handle_ = platform::RegisterWindow(
        services_.ui, [this](std::uint32_t msg, std::uintptr_t, std::intptr_t lparam) {
            if (msg == engine::WM_FILE_END) WMFileEnd(lparam);
        });
}

// For an abandoned worker the reset drops only this window's share; StopWorkerAndWait has stored
// another that is never released, so the reset does not block.
TFrmCorvaneFile::~TFrmCorvaneFile() {
    // The worker's host is this window: release it with the window. A worker left running
    // after the process end was asked for is not waited for again.
    if (workerAbandoned_ || StopWorkerAndWait()) Run.CurrentWorker.reset();
    // Before the list it fills goes; a check in hand is waited for.
    verdicts_.reset();
    platform::UnregisterWindow(handle_);
    // FormDestroy.
    Run.RunList.reset();
}

std::string TFrmCorvaneFile::HomeFolder() const {
    const std::string root = platform::WindowHomeFolder(services_.drives);
    return CleanFolderText(root.empty() ? NativePath(QDir::homePath()) : root);
}

// The start check and EnterRunningState both resolve the folder here, so the run writes where the
// check looked.
std::string TFrmCorvaneFile::BackupFolder(const std::string& text) const {
    return engine::NormalizeFolder(text, HomeFolder());
}

}  // namespace corvane::ui
