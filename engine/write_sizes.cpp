// Sizes at every recording's end. A recording's size is read when its turn comes and it is
// joined to that end; after its last byte is appended its size is read again: grown, a
// recorder is still writing it (what it added is not in the join); shrunk below the size the
// run took when it started, it was cut short. Before the run reports, recordings modified in
// the last few seconds are measured once more after a short settle, so that one a recorder
// writes in bursts is caught even when no write landed during its own turn.
#include <algorithm>

#include "common/run_texts.h"
#include "engine/write_file_thread.h"

namespace corvane::engine {

namespace {

// Younger than this, a recording may still be written to.
constexpr std::int64_t kRecentMs = 5000;

}  // namespace

bool TWriteFileThread::HasIssue(const std::string& path) const {
    return std::any_of(outcome_.issues.begin(), outcome_.issues.end(),
                       [&path](const RecordingIssue& issue) { return issue.path == path; });
}

void TWriteFileThread::CheckSizeAtEnd(std::size_t index) {
    const std::int64_t now = FileSize64(Current->FilePath);
    if (now > Current->EndPos) {
        const std::int64_t upTo = std::min(Current->EndPos, Current->StartPos + DoneBytes);
        outcome_.issues.push_back({Current->FilePath, RecordingProblem::StillGrowing,
                                   common::StillGrowingDetail(std::max<std::int64_t>(upTo, 0))});
        return;
    }
    // Named once: a replay or a read that ended early has told it already.
    if (std::min(now, Current->EndPos) < outcome_.recordings[index].listedSize &&
        !HasIssue(Current->FilePath))
        AddIssue(RecordingProblem::EndedEarly);
}

void TWriteFileThread::SettleRecentRecordings() {
    const int settleMs = host_.SettleMs();
    if (settleMs <= 0 || ended_) return;
    std::vector<std::size_t> recent;
    for (std::size_t i = 0; i < records_.size(); ++i) {
        if (outcome_.recordings[i].appended <= 0 || HasIssue(records_[i].FilePath)) continue;
        const std::int64_t age = platform::FileAgeMs(records_[i].FilePath);
        if (age >= 0 && age < kRecentMs) recent.push_back(i);
    }
    if (recent.empty()) return;
    sleeper_.SleepMs(settleMs);
    for (const std::size_t i : recent) {
        const TAddCorvaneFile& record = records_[i];
        if (FileSize64(record.FilePath) <= record.EndPos) continue;
        outcome_.issues.push_back({record.FilePath, RecordingProblem::StillGrowing,
                                   common::StillGrowingDetail(record.EndPos)});
    }
}

}  // namespace corvane::engine
