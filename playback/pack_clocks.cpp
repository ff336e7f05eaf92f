#include "playback/pack_clocks.h"

#include <unistd.h>

#include "playback/pack_reader.h"
#include "playback/program_stream.h"
#include "playback/recording_info.h"

namespace corvane::playback {

std::vector<std::uint64_t> ReadPackClocks(const std::string& path) {
    std::vector<std::uint64_t> clocks;
    std::uint64_t size = 0;
    int fd = OpenRegularFile(path.c_str(), size);
    if (fd < 0) return clocks;
    FdSource source(fd);
    if (auto info = ProbeRecording(source, size)) {
        PackReader reader(source, info->headerLength, size, nullptr);
        Frame frame;
        while (reader.Next(frame) == PackReader::Result::kFrame) {
            PackHeader pack;
            if (frame.startsWithPack && ParsePackHeader(frame.data, frame.size, pack) == Parse::kOk)
                clocks.push_back(pack.scr);
        }
    }
    ::close(fd);
    return clocks;
}

}  // namespace corvane::playback
