/*
 * Checks listed paths and turns list entries into the records a run works from, using the file
 * system for sizes and PlayPort for header lengths. BuildRunList opens and closes the port once
 * per entry, so nothing else may be using it meanwhile.
 */
#include "engine/run_list.h"

#include "common/playback_binding.h"
#include "engine/shared_state.h"
#include "platform/file_io.h"

namespace corvane::engine {

std::int64_t FileSize64(const std::string& path) {
    return platform::QueryFileSize(path);
}

std::optional<common::RecordingProblem> FileProblem(const std::string& path) {
    using common::RecordingProblem;
    // The kind of file is settled before the size, since a folder's size reads as 0 and it would
    // be reported as an empty file.
    if (!platform::FileExists(path)) {
        return platform::DirectoryExists(path) ? RecordingProblem::NotRegularFile
                                               : RecordingProblem::Missing;
    }
    if (!platform::RegularFileExists(path)) return RecordingProblem::NotRegularFile;
    if (platform::QueryFileSize(path) == 0) return RecordingProblem::EmptyFile;
    return std::nullopt;
}

// The list is not cleared here, so a caller that rebuilds it must empty it first.
void BuildRunList(TRunList& list, const std::vector<ListEntry>& entries) {
    for (const ListEntry& entry : entries) {
        common::PlaySetFileRef(PlayPort, common::FileRefDone, 0);
        // A file the library cannot open has no header to skip; the run leaves it out anyway.
        const bool opened = common::PlayOpen(PlayPort, entry.path) != 0;
        const std::int32_t head = opened ? common::PlayHeadLength(PlayPort) : 0;
        common::PlayStopClose(PlayPort);

        TAddCorvaneFile record;
        record.FileName = entry.name;
        record.FilePath = entry.path;
        record.FileSize = FileSize64(entry.path);
        record.StartPos = head;
        // The end is exclusive: a 1,000-byte file with a 40-byte header has its body in bytes 40
        // to 999.
        record.EndPos = record.FileSize;
        list.push_back(std::move(record));
    }
}

bool InRunList(const TRunList* list, const std::string& path) {
    if (list == nullptr) return false;
    for (const TAddCorvaneFile& record : *list) {
        if (record.FilePath == path) return true;
    }
    return false;
}

}  // namespace corvane::engine
