/*
 * Walks a recording frame by frame and collects the clock from its pack headers.
 */
#include "playback/pack_clocks.h"

#include "playback/file_source.h"
#include "playback/pack_reader.h"
#include "playback/program_stream.h"
#include "playback/recording_info.h"

namespace corvane::playback {

std::vector<std::uint64_t> ReadPackClocks(const std::string& path) {
    std::vector<std::uint64_t> clocks;
    std::unique_ptr<FileSource> file = FileSource::Open(path);
    if (!file) return clocks;
    if (auto info = ProbeRecording(*file, file->Size())) {
        PackReader reader(*file, info->headerLength, file->Size(), nullptr);
        Frame frame;
        // A read error ends the loop as the end of the file does, keeping the clocks gathered so
        // far.
        while (reader.Next(frame) == PackReader::Result::kFrame) {
            PackHeader pack;
            // The reader splits an overlong pack, and the later pieces have no header to parse.
            if (frame.startsWithPack && ParsePackHeader(frame.data, frame.size, pack) == Parse::kOk)
                clocks.push_back(pack.scr);
        }
    }
    return clocks;
}

}  // namespace corvane::playback
