// The window's join in parts: where the Backup Path's file system cannot hold the whole join
// (FAT32: 4 GiB), the start offers to join the recordings in parts at recording boundaries
// (NAME.mp4, NAME (part 2).mp4, ...), each a run of the worker of its own, one after the other.
#include <QLineEdit>
#include <QProgressBar>
#include <QTimer>

#include "common/part_texts.h"
#include "common/size_text.h"
#include "engine/start_checks.h"
#include "platform/file_io.h"
#include "ui/unit_corvane_file.h"
#include "ui/window_shared.h"

namespace corvane::ui {

// Answers true once the user has agreed to the plan. parts_ is set only then, so a refusal leaves
// the window set for a whole join. It has to be empty on entry, because ListEntries gives just the
// current part's entries while it is set.
bool TFrmCorvaneFile::OfferParts(const std::string& folder, std::int64_t largest) {
    PartsRun run;
    run.entries = ListEntries();
    std::vector<std::int64_t> sizes;
    // The sizes are read from the files now, one for each entry in the same order, so an index in
    // the plan fits both lists.
    for (const engine::ListEntry& entry : run.entries)
        sizes.push_back(engine::FileSize64(entry.path));
    run.plan = engine::PlanParts(sizes, largest);
    // Parts are cut only between recordings, so one recording above the limit by itself rules out
    // every plan.
    if (run.plan.tooLarge) {
        const std::size_t over = *run.plan.tooLarge;
        services_.dialogs.ShowMessage(
            common::RecordingOverLimitWindowText(run.entries[over].path,
                                                 common::FormatSize(sizes[over]), folder, largest),
            kPromptCaption, platform::MessageIcon::Warning);
        return false;
    }
    run.name = engine::TrimName(Edit2->text().toStdString());
    const std::string first = engine::FormDestPath(folder, engine::PartName(run.name, 0));
    const std::string second = engine::FormDestPath(folder, engine::PartName(run.name, 1));
    if (!services_.dialogs.AskYesNo(
            common::PartsQuestionText(Edit1->text().toStdString(), folder, largest,
                                      run.plan.parts.size(), first, second),
            kPromptCaption))
        return false;
    parts_ = std::move(run);
    return true;
}

// True means the next part is queued and the run goes on; false means this outcome ends it, or
// that no join in parts is under way.
bool TFrmCorvaneFile::ContinueParts(const engine::RunOutcome& outcome) {
    if (!parts_) return false;
    // Kept before the checks below, so that the summary also counts a part that failed or was the
    // last.
    parts_->outcomes.push_back(outcome);
    if (parts_->Last() || outcome.status != engine::RunStatus::Complete ||
        Run.CancelRequested.load() || closing_)
        return false;
    // The report is cut to the part that parts_->current points at, so it must be written before
    // current moves on.
    WriteHandOverReport(outcome);
    ++parts_->current;
    // The worker that ended is still inside this call: the next one starts once it returned.
    QTimer::singleShot(0, this, [this] {
        // The window may have begun to close between the queuing of this call and its start.
        if (closing_) return;
        if (!Run.CancelRequested.load()) {
            StartWorker();
            return;
        }
        // Cancel came between two parts: the run ends with the part that ended last.
        const engine::RunOutcome last = parts_->outcomes.back();
        // Both steps are taken back, so the state is as it was before that part's outcome was
        // counted. With a cancel after the first of three parts, current goes from 1 to 0 and
        // outcomes from one entry to none. The outcome was copied first, because pop_back destroys
        // the element.
        parts_->outcomes.pop_back();
        --parts_->current;
        FinishRun(last);
    });
    return true;
}

std::string TFrmCorvaneFile::PartsSummary() const {
    if (!parts_) return std::string();
    std::vector<common::PartLine> lines;
    for (std::size_t k = 0; k < parts_->plan.parts.size(); ++k) {
        common::PartLine line;
        line.recordings = parts_->plan.parts[k].count;
        // Parts run in order and each adds one outcome, so outcomes[k] belongs to part k. With one
        // outcome and three parts, only k = 0 counts as started.
        line.started = k < parts_->outcomes.size();
        line.path = engine::FormDestPath(BackupPath, engine::PartName(parts_->name, k));
        // A part that has not started, or ended without keeping a file, is shown under its planned
        // path and gets no size.
        if (line.started && !parts_->outcomes[k].writtenPath.empty()) {
            const engine::RunOutcome& outcome = parts_->outcomes[k];
            line.path = outcome.writtenPath;
            line.sizeText = common::FormatSize(platform::QueryFileSize(outcome.writtenPath));
            line.complete = outcome.writtenComplete;
        }
        lines.push_back(std::move(line));
    }
    return common::PartsSummaryText(lines);
}

std::vector<engine::ListEntry> TFrmCorvaneFile::PartEntries() const {
    const engine::JoinPart& part = parts_->Part();
    // A part is a run of neighbouring entries: first = 3 and count = 2 give the entries at 3 and
    // 4. Call this only while parts_ is set.
    const auto from = parts_->entries.begin() + static_cast<std::ptrdiff_t>(part.first);
    return {from, from + static_cast<std::ptrdiff_t>(part.count)};
}

void TFrmCorvaneFile::SliceForPart(std::vector<engine::HandoverRecording>& recordings) const {
    // The part's range counts positions in the list as it was when the user agreed; if the number
    // of recordings differs, the range no longer fits and the list is left whole.
    if (!parts_ || recordings.size() != parts_->entries.size()) return;
    const engine::JoinPart& part = parts_->Part();
    const auto from = recordings.begin() + static_cast<std::ptrdiff_t>(part.first);
    recordings = {from, from + static_cast<std::ptrdiff_t>(part.count)};
}

std::vector<engine::HandoverFile> TFrmCorvaneFile::PartFiles() const {
    std::vector<engine::HandoverFile> files;
    if (!parts_) return files;
    const std::size_t count = parts_->plan.parts.size();
    for (std::size_t k = 0; k < count; ++k) {
        const std::string path =
            engine::FormDestPath(BackupPath, engine::PartName(parts_->name, k));
        // Parts count from 0 in the plan and from 1 for the reader: k = 0 of three becomes "Part 1
        // of 3".
        files.push_back({"Part " + std::to_string(k + 1) + " of " + std::to_string(count), path,
                         platform::QueryFileSize(path), std::string()});
    }
    return files;
}

}  // namespace corvane::ui
