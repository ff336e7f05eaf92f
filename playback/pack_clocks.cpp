#include "playback/pack_clocks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "playback/pack_reader.h"
#include "playback/program_stream.h"
#include "playback/recording_info.h"

namespace corvane::playback {

std::vector<std::uint64_t> ReadPackClocks(const std::string& path) {
    std::vector<std::uint64_t> clocks;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return clocks;
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        FdSource source(fd);
        auto size = static_cast<std::uint64_t>(st.st_size);
        if (auto info = ProbeRecording(source, size)) {
            PackReader reader(source, info->headerLength, size);
            Frame frame;
            while (reader.Next(frame) == PackReader::Result::kFrame) {
                PackHeader pack;
                if (frame.startsWithPack &&
                    ParsePackHeader(frame.data, frame.size, pack) == Parse::kOk)
                    clocks.push_back(pack.scr);
            }
        }
    }
    ::close(fd);
    return clocks;
}

}  // namespace corvane::playback
