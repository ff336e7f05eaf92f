/*
 * Decides for each listed path whether it can be joined and what to tell of it. Repeated listings
 * are settled first, from path text and file identity; then FileProblem looks at the file, and
 * only a file that passes is opened by the playback library. The open result, the note and the
 * times are all read from PlayPort while it holds the file, so these calls must not overlap
 * another use of that port.
 */
#include "engine/listed_file_check.h"

#include <functional>
#include <unordered_map>

#include "common/playback_binding.h"
#include "common/run_texts.h"
#include "engine/run_list.h"
#include "engine/shared_state.h"
#include "platform/file_io.h"

namespace corvane::engine {

using common::RecordingIssue;
using common::RecordingProblem;

namespace {

// The port's open result and, for a refusal by the system, its error code; a library without
// result codes tells only yes or no.
std::int32_t OpenResult(std::int32_t opened, std::int32_t& systemError) {
    const common::PlaybackApi& api = common::Playback();
    systemError = 0;
    return api.GetOpenResult != nullptr
               ? api.GetOpenResult(PlayPort, &systemError)
               : (opened != 0 ? PLAYBACK_OPEN_OK : PLAYBACK_OPEN_NOT_RECORDING);
}

}  // namespace

// Passes 0 as the open result because only the port's own code matters here; a library without
// GetOpenResult then answers "not a recording" and the text is empty.
std::string OpenRefusalReason() {
    std::int32_t systemError = 0;
    if (OpenResult(0, systemError) != PLAYBACK_OPEN_SYSTEM_ERROR) return std::string();
    return platform::SystemErrorText(static_cast<int>(systemError));
}

std::optional<RecordingIssue> OpenedFileProblem(const std::string& path, std::int32_t opened) {
    std::int32_t systemError = 0;
    switch (OpenResult(opened, systemError)) {
        case PLAYBACK_OPEN_OK:
            // An OK code beside a failed open is not believed: the file falls through to
            // NotRecording.
            if (opened != 0) return std::nullopt;
            break;
        case PLAYBACK_OPEN_NOTHING_TO_PLAY:
            return RecordingIssue{path, RecordingProblem::NoFrames, {}};
        case PLAYBACK_OPEN_SYSTEM_ERROR:
            return RecordingIssue{
                path, RecordingProblem::CannotOpen,
                common::CannotOpenDetail(platform::SystemErrorText(static_cast<int>(systemError)))};
        case PLAYBACK_OPEN_NOT_REGULAR:
            return RecordingIssue{path, RecordingProblem::NotRegularFile, {}};
        default:
            break;
    }
    return RecordingIssue{path, RecordingProblem::NotRecording, {}};
}

std::optional<RecordingIssue> OpenedFileNote(const std::string& path) {
    const common::PlaybackApi& api = common::Playback();
    if (api.GetInfo == nullptr || api.GetHeaderInfo == nullptr) return std::nullopt;
    PlaybackInfo stream{};
    PlaybackInfo header{};
    if (api.GetInfo(PlayPort, &stream) == 0 || api.GetHeaderInfo(PlayPort, &header) == 0)
        return std::nullopt;
    // A stream codec of 0 gives nothing to compare with, so there is no note; a header codec of 0
    // beside a known stream codec still counts as a disagreement.
    if (stream.videoCodec == 0 || header.videoCodec == stream.videoCodec) return std::nullopt;
    return RecordingIssue{path, RecordingProblem::HeaderDisagrees,
                          common::HeaderDisagreesDetail(header.videoCodec, stream.videoCodec)};
}

ListedFileVerdict CheckListedFile(const std::string& path) {
    ListedFileVerdict verdict;
    if (const std::optional<RecordingProblem> problem = FileProblem(path)) {
        verdict.problem = RecordingIssue{path, *problem, {}};
        return verdict;
    }
    const std::int32_t opened = common::PlayOpen(PlayPort, path);
    verdict.problem = OpenedFileProblem(path, opened);
    // Note and times are asked of the port, so they have to be read before the close below.
    if (!verdict.problem) {
        verdict.note = OpenedFileNote(path);
        verdict.times = OpenRecordingTimes();
    }
    // Released after a failed open too, as every open of the port is.
    common::PlayStopClose(PlayPort);
    return verdict;
}

namespace {

struct FileKeyHash {
    std::size_t operator()(const platform::FileKey& key) const {
        // The multiplication spreads neighbouring indexes over the whole word before the volume is
        // mixed in; overflow just wraps.
        return std::hash<std::uint64_t>()(key.index * 0x9E3779B97F4A7C15ULL ^ key.volume);
    }
};

}  // namespace

// One look at each file and a hash lookup, so a day of one-minute recordings of many cameras
// costs what its length does, not its square. A path that names nothing is matched by its
// text alone.
std::vector<std::optional<std::size_t>> EarlierListings(const std::vector<std::string>& paths) {
    std::vector<std::optional<std::size_t>> earlier(paths.size());
    std::unordered_map<std::string, std::size_t> byPath;
    std::unordered_map<platform::FileKey, std::size_t, FileKeyHash> byFile;
    byPath.reserve(paths.size());
    byFile.reserve(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (const auto seen = byPath.find(paths[i]); seen != byPath.end()) {
            earlier[i] = seen->second;
            continue;
        }
        // Each path text maps to the file's first listing.
        std::size_t first = i;
        if (const std::optional<platform::FileKey> key = platform::FileKeyOf(paths[i])) {
            const auto [known, added] = byFile.emplace(*key, i);
            // For a, b, b, where b links to a: the second entry finds a's key, gets 0 and stores b
            // with 0, so the third gets 0 from its text and not 1.
            if (!added) earlier[i] = first = known->second;
        }
        byPath.emplace(paths[i], first);
    }
    return earlier;
}

std::vector<ListedFileVerdict> CheckListedFiles(const std::vector<std::string>& paths) {
    const std::vector<std::optional<std::size_t>> earlier = EarlierListings(paths);
    std::vector<ListedFileVerdict> verdicts;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // A repeat is reported as a duplicate even when the first listing has a problem of its
        // own, such as a missing file.
        if (earlier[i]) {
            ListedFileVerdict duplicate;
            duplicate.problem = RecordingIssue{paths[i], RecordingProblem::Duplicate, {}};
            verdicts.push_back(std::move(duplicate));
        } else {
            verdicts.push_back(CheckListedFile(paths[i]));
        }
    }
    return verdicts;
}

}  // namespace corvane::engine
