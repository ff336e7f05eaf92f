#pragma once
// What a join of corvane-join --each was made from: beside each joined file OUT, OUT.sources
// lists its recordings with their sizes and modification times, so that a second run can
// tell a group whose recordings are unchanged (skipped) from one that gained, lost or changed
// a recording (joined again).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::tools {

struct SourceStamp {
    std::string path;
    std::int64_t size = -1;     // -1: could not be told
    std::int64_t modified = 0;  // the file system's modification time, in its own ticks
    bool operator==(const SourceStamp&) const = default;
};

struct SourceManifest {
    // "joining" while a join is under way (or was stopped), "complete" once it was whole.
    std::string state;
    std::vector<SourceStamp> sources;
    // The files of the join: 1, or its parts (OUT, "OUT (part 2)", ...) for a join in parts.
    std::size_t parts = 1;
};

// The stamps of `paths` as they are now.
std::vector<SourceStamp> StampSources(const std::vector<std::string>& paths);

// OUT.sources for the joined file `output`.
std::string ManifestPathFor(const std::string& output);
// The manifest beside `output`; none when there is none or it cannot be read.
std::optional<SourceManifest> ReadManifest(const std::string& output);
// Writes it through a partial file renamed into place; false when it could not be written.
bool WriteManifest(const std::string& output, const SourceManifest& manifest);

}  // namespace corvane::tools
