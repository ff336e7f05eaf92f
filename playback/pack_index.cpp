#include "playback/pack_index.h"

#include "playback/program_stream.h"

namespace corvane::playback {

bool BuildPackIndex(ByteSource& source, std::uint64_t begin, std::uint64_t end,
                    const std::atomic<bool>& stop, PackIndex& index, ReadBuffer* buffer) {
    index = PackIndex{};
    PackReader reader(source, begin, end, &stop, PackReader::kBlockBytes, buffer);
    Frame frame;
    std::uint64_t nextPoint = begin;
    while (!stop.load(std::memory_order_relaxed)) {
        PackReader::Result r = reader.Next(frame);
        if (r == PackReader::Result::kEnd) return true;
        if (r != PackReader::Result::kFrame) return false;
        PackHeader pack;
        if (!frame.startsWithPack || ParsePackHeader(frame.data, frame.size, pack) != Parse::kOk)
            continue;
        ++index.packs;
        if (frame.offset >= nextPoint) {
            index.seekPoints.push_back({frame.offset, pack.scr});
            nextPoint = frame.offset + kSeekPointSpacing;
        }
    }
    return false;
}

}  // namespace corvane::playback
