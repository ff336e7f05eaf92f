#include "engine/mp4_index_room.h"

#include <algorithm>
#include <climits>

namespace corvane::engine {

namespace {

// Per sample at worst: its size (4), time-to-sample (8) and composition offset (8) entries, a
// sync-sample entry (4), a dependency byte (1), and a chunk of its own (offset 8, sample-to-
// chunk entry 12), and an AAC roll-group entry (8).
constexpr std::int64_t kBytesPerSample = 53;
// Per chapter: its sample in the chapter track (32) and its entry in the chapter list (9 and a
// title of at most 255 bytes).
constexpr std::int64_t kBytesPerChapter = 296;
// The boxes whose size does not grow with the samples: headers, sample descriptions, metadata.
constexpr std::int64_t kFixedBytes = 64 * 1024;
// A room above this is left unreserved: the index is moved at the end instead.
constexpr std::int64_t kLargestRoom = INT_MAX / 2;

}  // namespace

std::int64_t Mp4IndexBound(std::uint64_t samples, std::uint64_t chapters,
                           std::uint64_t extraBytes) {
    return kFixedBytes + static_cast<std::int64_t>(samples) * kBytesPerSample +
           static_cast<std::int64_t>(chapters) * kBytesPerChapter +
           static_cast<std::int64_t>(extraBytes);
}

std::int64_t Mp4IndexRoom(std::uint64_t samplesSoFar, std::int64_t fedBytes,
                          std::int64_t expectedBytes, int recordings, std::uint64_t extraBytes) {
    if (samplesSoFar == 0 || fedBytes <= 0 || expectedBytes <= 0 || recordings <= 0) return 0;
    const double rate = static_cast<double>(samplesSoFar) / static_cast<double>(fedBytes);
    const double expected = rate * static_cast<double>(std::max(expectedBytes, fedBytes)) * 1.5 + 1;
    if (expected * kBytesPerSample > static_cast<double>(kLargestRoom)) return 0;
    const std::int64_t room = Mp4IndexBound(static_cast<std::uint64_t>(expected),
                                            static_cast<std::uint64_t>(recordings), extraBytes);
    return room > kLargestRoom ? 0 : room;
}

}  // namespace corvane::engine
