// Feeds arbitrary bytes to the parser, the head/tail analysis and the clock rewriting.
// Besides crashes and hangs it checks what must hold for any input: every byte of the body is
// delivered or skipped exactly once, the read position follows them to the end of the input,
// rewriting clocks never changes a frame's layout, and the index a replay builds on its way
// counts no more packs than frames, its seek points in file order.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "playback/pack_index.h"
#include "playback/pack_reader.h"
#include "playback/program_stream.h"
#include "playback/recording_info.h"
#include "playback/replay.h"

namespace {

using namespace corvane::playback;

std::vector<std::size_t> UnitLengths(std::uint8_t* data, std::size_t size) {
    std::vector<std::size_t> lengths;
    ForEachUnit(data, size,
                [&](std::uint8_t*, const Unit& unit) { lengths.push_back(unit.length); });
    return lengths;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // The first byte picks the block size (small ones exercise refills) and the shift.
    std::size_t block = 64u << (data[0] % 8);
    std::uint64_t offset = std::uint64_t{data[0]} * 0x1234567ULL;
    MemorySource source(data + 1, size - 1);
    std::uint64_t length = size - 1;

    auto info = ProbeRecording(source, length);
    if (info) {
        AnalyzeRecording(source, length, *info);
        (void)ContinuationOf(*info);
    }
    std::uint64_t begin = info ? info->headerLength : 0;
    PackReader reader(source, begin, length, nullptr, block);
    ClockShifter shifter(offset, offset / 3);
    PackIndexBuilder index;
    std::uint64_t frames = 0;
    Frame frame;
    std::uint64_t delivered = 0;
    while (reader.Next(frame) == PackReader::Result::kFrame) {
        index.Add(frame);
        ++frames;
        if (frame.size == 0 || frame.offset != begin + delivered + reader.SkippedBytes())
            __builtin_trap();
        delivered += frame.size;
        if (reader.Position() != frame.offset + frame.size) __builtin_trap();
        std::vector<std::size_t> before = UnitLengths(frame.data, frame.size);
        shifter.Apply(frame.data, frame.size);
        if (UnitLengths(frame.data, frame.size) != before) __builtin_trap();
    }
    if (delivered + reader.SkippedBytes() != length - begin || reader.Position() != length)
        __builtin_trap();
    const PackIndex built = index.Take();
    if (built.packs > frames) __builtin_trap();
    for (std::size_t i = 1; i < built.seekPoints.size(); ++i)
        if (built.seekPoints[i].offset < built.seekPoints[i - 1].offset + kSeekPointSpacing)
            __builtin_trap();
    return 0;
}
