#pragma once
// Room for the MP4's index (moov) at the front of the file. The index can only be written once
// every sample is known; reserving room for it before the samples saves reading the whole file
// back and writing it again to move the index to the front. The room is sized from the first
// second of the join and the bytes still to come; when the join turns out to hold more samples
// than the room can index, the writer moves the index to the front the slow way instead.
#include <cstdint>

namespace corvane::engine {

// The most bytes the muxer's index can take for `samples` samples (all tracks), `chapters`
// chapters and `extraBytes` of codec configuration: every table at its least compact.
std::int64_t Mp4IndexBound(std::uint64_t samples, std::uint64_t chapters, std::uint64_t extraBytes);

// The room to reserve when the first `fedBytes` bytes of the joined file gave `samplesSoFar`
// samples and `expectedBytes` bytes make the whole join of `recordings` recordings: the bound
// for half as many samples again as that rate gives. 0 (reserve nothing, move the index at the
// end) when the sizes are not known or the room would be too large to reserve.
std::int64_t Mp4IndexRoom(std::uint64_t samplesSoFar, std::int64_t fedBytes,
                          std::int64_t expectedBytes, int recordings, std::uint64_t extraBytes);

}  // namespace corvane::engine
