// The window's hand-over report: the Corvane menu's checkable item, kept in the settings file
// ([Report] HandOver=1), and the report written beside the join after a run that kept a file.
#include "engine/handover_report.h"

#include <QAction>

#include "common/cli_texts.h"
#include "common/program_version.h"
#include "common/prompt_text.h"
#include "engine/settings_update.h"
#include "engine/text_file.h"
#include "platform/file_io.h"
#include "platform/ini_reader.h"
#include "platform/machine_name.h"
#include "ui/unit_corvane_file.h"
#include "ui/window_shared.h"

namespace corvane::ui {

namespace {

constexpr char kSection[] = "Report";
constexpr char kKey[] = "HandOver";

}  // namespace

void TFrmCorvaneFile::LoadHandOverSetting() {
    // Setting the check emits the item's toggled signal; blocked here, so that loading the stored
    // choice is not taken for the user changing it.
    const QSignalBlocker quiet(HandOverReport);
    HandOverReport->setChecked(
        platform::GetProfileString(common::IniFileName, kSection, kKey, "0") == "1");
}

void TFrmCorvaneFile::KeepHandOverSetting(bool on) {
    // Without a settings file there is nowhere to keep the choice, so it holds only while the
    // window is open.
    if (common::IniFileName.empty()) return;
    const std::string failed =
        engine::KeepSetting(common::IniFileName, kSection, kKey, on ? "1" : "0");
    // KeepSetting answers with the reason it failed, and an empty text means the choice was
    // stored.
    if (!failed.empty())
        services_.dialogs.ShowMessage(
            "The choice applies until the window closes; it could not "
            "be kept in the settings file: " +
                failed,
            kPromptCaption, platform::MessageIcon::Warning);
}

void TFrmCorvaneFile::WriteHandOverReport(const engine::RunOutcome& outcome) {
    // An empty writtenPath means the run kept no file, so there is nothing for a report to lie
    // beside.
    if (!HandOverReport->isChecked() || outcome.writtenPath.empty()) return;
    engine::HandoverFacts facts;
    facts.outcome = outcome;
    facts.outcomeText = common::CliOutcomeText(outcome);
    facts.recordings = Listed.ForReport();
    // In a join in parts the list holds every part's recordings, so it is cut to the part in hand.
    // This comes before the counts are compared below, since the run's outcome covers one part
    // only.
    SliceForPart(facts.recordings);
    // The run's own sizes where it recorded them (the list's are from when a file was added).
    if (outcome.recordings.size() == facts.recordings.size()) {
        // The two lists are paired by position; with unequal counts a size could land on the wrong
        // recording, so the listed sizes then stay.
        for (std::size_t i = 0; i < facts.recordings.size(); ++i)
            facts.recordings[i].size = outcome.recordings[i].listedSize;
    }
    facts.files.push_back(
        {outcome.writtenComplete ? "Joined recording" : "Joined recording (incomplete)",
         outcome.writtenPath,
         platform::QueryFileSize(outcome.writtenPath),
         {}});
    for (engine::HandoverFile& part : PartFiles()) facts.files.push_back(std::move(part));
    facts.program = "Corvane Files (window)";
    facts.version = common::ProgramVersion();
    facts.machine = platform::MachineName();
    facts.system = platform::SystemName();
    facts.startedUs = runStartedUs_;
    // The end is the moment the report is put together, after the run has returned its outcome.
    facts.endedUs = engine::HandoverClockUs();
    const std::string failed = engine::WriteTextFile(
        engine::HandoverReportPath(outcome.writtenPath), engine::HandoverHtml(facts));
    // A report that cannot be written only brings a warning; the joined file is left as it is.
    if (!failed.empty())
        services_.dialogs.ShowMessage("The hand-over report could not be written: " + failed,
                                      kPromptCaption, platform::MessageIcon::Warning);
}

}  // namespace corvane::ui
