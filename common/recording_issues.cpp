/*
 * Sorts a run's issues into a list parallel to its recordings, matching them by path.
 */
#include "common/recording_issues.h"

namespace corvane::common {

IssuesByRecording IssuesOf(const RunOutcome& outcome, const std::vector<std::string>& paths,
                           bool notes) {
    IssuesByRecording issues(paths.size());
    for (const RecordingIssue& issue : outcome.issues) {
        if (IsNote(issue.problem) != notes) continue;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            // For a path listed twice, its second issue finds the first slot taken and goes to the
            // second; a third finds no slot and is left out.
            if (!issues[i] && paths[i] == issue.path) {
                issues[i] = issue;
                break;
            }
        }
    }
    return issues;
}

}  // namespace corvane::common
