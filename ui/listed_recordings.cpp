/*
 * Holds the listed recordings as plain rows and turns them into the forms the timeline and the
 * hand-over report take. The rows change only through Reset, which replaces them whole and signals
 * when something differs. Both conversions build new lists from the rows in their order, and use
 * the read flag to tell a file still being read from one that is left out.
 */
#include "ui/listed_recordings.h"

#include <algorithm>
#include <utility>

#include "common/run_outcome.h"
#include "common/run_texts.h"

namespace corvane::ui {

namespace {

// What the list keeps of a recording's times: its start and its duration.
bool SameRow(const ListedRecording& a, const ListedRecording& b) {
    // Compared as an optional pair, so a row without times differs from one whose start and
    // duration are both unknown.
    const auto times = [](const ListedRecording& r) {
        return r.times ? std::optional(std::pair(r.times->startUs, r.times->durationMs))
                       : std::nullopt;
    };
    return a.name == b.name && a.path == b.path && a.size == b.size && a.verdict == b.verdict &&
           a.read == b.read && times(a) == times(b);
}

}  // namespace

void ListedRecordings::Reset(std::vector<ListedRecording> rows) {
    if (std::equal(rows.begin(), rows.end(), rows_.begin(), rows_.end(), SameRow)) return;
    // The rows are in place before the signal, so a slot that reads them back sees the new list.
    rows_ = std::move(rows);
    emit Changed();
}

std::vector<engine::TimelineRecording> ListedRecordings::TimelineRecordings() const {
    std::vector<engine::TimelineRecording> recordings;
    for (const ListedRecording& row : rows_) {
        engine::TimelineRecording r;
        r.name = row.name;
        if (row.times) {
            r.startUs = row.times->startUs;
            r.durationMs = row.times->durationMs;
        }
        r.leftOut = !row.times;
        // The read flag is tested first: a row still waiting has no verdict yet, and the empty
        // text would otherwise name it as no recording.
        r.reason = !row.read ? common::kReadingRecordingText
                   : row.verdict.empty()
                       ? common::ProblemText(common::RecordingProblem::NotRecording)
                       : row.verdict;
        recordings.push_back(std::move(r));
    }
    return recordings;
}

std::vector<engine::HandoverRecording> ListedRecordings::ForReport() const {
    std::vector<engine::HandoverRecording> recordings;
    for (const ListedRecording& row : rows_) {
        engine::HandoverRecording r;
        r.path = row.path;
        r.size = row.size;
        r.times = row.times;
        // One not read yet when the run started is told by the run's outcome alone.
        if (!row.times && row.read) r.leftOutBefore = row.verdict;
        recordings.push_back(std::move(r));
    }
    return recordings;
}

}  // namespace corvane::ui
