#pragma once
// The index of a recording: the number of packs and, about every MiB, where a pack starts and
// its SCR (a sparse seek table). Built from a replay's own pass, or by a pass of its own.
#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "playback/pack_reader.h"

namespace corvane::playback {

struct SeekPoint {
    std::uint64_t offset = 0;
    std::uint64_t scr = 0;
};

struct PackIndex {
    std::uint64_t packs = 0;
    std::vector<SeekPoint> seekPoints;
};

constexpr std::uint64_t kSeekPointSpacing = std::uint64_t{1} << 20;

// Takes the frames of one pass in file order (their clocks as in the file) and builds the index.
class PackIndexBuilder {
  public:
    void Add(const Frame& frame);
    PackIndex Take() { return std::move(index_); }

  private:
    PackIndex index_;
    std::uint64_t nextPoint_ = 0;
};

// Reads through `buffer` when given. False when stopped (checked before every pack and every
// block read, so within one block of the request) or on a read error.
bool BuildPackIndex(ByteSource& source, std::uint64_t begin, std::uint64_t end,
                    const std::atomic<bool>& stop, PackIndex& index, ReadBuffer* buffer = nullptr);

}  // namespace corvane::playback
