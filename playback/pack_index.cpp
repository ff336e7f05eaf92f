/*
 * Counts packs and picks sparse seek points from frames, which a caller feeds in or BuildPackIndex
 * reads itself.
 */
#include "playback/pack_index.h"

#include "playback/program_stream.h"

namespace corvane::playback {

void PackIndexBuilder::Add(const Frame& frame) {
    PackHeader pack;
    if (!frame.startsWithPack || ParsePackHeader(frame.data, frame.size, pack) != Parse::kOk)
        return;
    ++index_.packs;
    // The first pack gets a point, as nextPoint_ starts at 0. Spacing runs from the pack chosen,
    // not from whole MiB: a point at 1050000 puts the next at 2098576 or later.
    if (frame.offset >= nextPoint_) {
        index_.seekPoints.push_back({frame.offset, pack.scr});
        nextPoint_ = frame.offset + kSeekPointSpacing;
    }
}

bool BuildPackIndex(ByteSource& source, std::uint64_t begin, std::uint64_t end,
                    const std::atomic<bool>& stop, PackIndex& index, ReadBuffer* buffer) {
    // Cleared up front and filled only at the end, so a stopped or failed pass leaves it empty.
    index = PackIndex{};
    PackReader reader(source, begin, end, &stop, PackReader::kBlockBytes, buffer);
    PackIndexBuilder builder;
    Frame frame;
    while (!stop.load(std::memory_order_relaxed)) {
        PackReader::Result r = reader.Next(frame);
        if (r == PackReader::Result::kEnd) {
            index = builder.Take();
            return true;
        }
        if (r != PackReader::Result::kFrame) return false;
        builder.Add(frame);
    }
    return false;
}

}  // namespace corvane::playback
