#pragma once
// The listed recordings as one model: what the engine told of each file when it was listed
// (its times, or why the run leaves it out), in list order. The window's list keeps it up to
// date after every change (add, drop, delete, sort, the reset after a run); the timeline
// window draws it and the hand-over report takes its recordings from it, so all three tell
// one story.
#include <QObject>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/handover_report.h"
#include "engine/recording_times.h"
#include "engine/timeline.h"

namespace corvane::ui {

struct ListedRecording {
    std::string name;
    std::string path;
    std::int64_t size = 0;
    std::optional<engine::RecordingTimes> times;  // none: the run leaves it out
    std::string verdict;  // the engine's words: why it is left out, or a note on it
    bool read = true;     // false while the engine's verdict is still being read
};

class ListedRecordings : public QObject {
    Q_OBJECT

  public:
    // Takes the list as it stands; tells Changed only when something differs.
    void Reset(std::vector<ListedRecording> rows);
    const std::vector<ListedRecording>& Rows() const { return rows_; }

    // The recordings as the timeline lays them out: a lane per camera, gaps, overlaps, and
    // what is left out apart with its reason.
    std::vector<engine::TimelineRecording> TimelineRecordings() const;
    engine::Timeline Layout() const { return engine::LayOutTimeline(TimelineRecordings()); }
    // The recordings as the hand-over report lists them.
    std::vector<engine::HandoverRecording> ForReport() const;

  signals:
    void Changed();

  private:
    std::vector<ListedRecording> rows_;
};

}  // namespace corvane::ui
