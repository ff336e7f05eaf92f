#pragma once
// What a listed file is, asked once for the run, `corvane-join --check` and the window's row
// tooltip alike: a recording the run joins, or why it is left out (missing, not a regular
// file, empty, cannot be opened, not a recording, nothing that can be played, listed twice).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/run_outcome.h"
#include "engine/recording_times.h"

namespace corvane::engine {

struct ListedFileVerdict {
    std::optional<common::RecordingIssue> problem;  // why the run leaves it out; none: joined
    std::optional<common::RecordingIssue> note;     // what to tell of one that is joined
    std::optional<RecordingTimes> times;            // what the library told of a recording
};

// Why the library's open of `path` (its result `opened`, the port's open result) leaves it
// out: the system refused it (with the system's reason), it is no regular file, it was read
// and is not a recording, or it holds nothing that can be played. None for a recording.
std::optional<common::RecordingIssue> OpenedFileProblem(const std::string& path,
                                                        std::int32_t opened);
// The system's words for the last open on PlayPort when the system refused it (or a read of
// it), empty otherwise.
std::string OpenRefusalReason();
// What to tell of the recording open on PlayPort: a header that names another codec than the
// stream holds.
std::optional<common::RecordingIssue> OpenedFileNote(const std::string& path);

// The whole question for one file: the checks before the library, then its open on PlayPort
// (released again). Only while no run holds the port.
ListedFileVerdict CheckListedFile(const std::string& path);

// For each path, the index of an earlier one that names the same file (the same path, or
// the same file through a symbolic or hard link); none for the first listing of a file.
std::vector<std::optional<std::size_t>> EarlierListings(const std::vector<std::string>& paths);

// Every listed file in order; a later listing of a file is a Duplicate and is not opened.
std::vector<ListedFileVerdict> CheckListedFiles(const std::vector<std::string>& paths);

}  // namespace corvane::engine
