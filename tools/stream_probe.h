#pragma once
// Reads what a recording's header describes (codec, picture size, frame rate, audio) from the
// start of an MPEG program stream, so the maker needs no options for a well-formed stream.
#include <cstdint>
#include <string>
#include <vector>

#include "playback/file_header.h"

namespace corvane::tools {

using playback::AudioCodec;
using playback::VideoCodec;

struct StreamFacts {
    bool programStream = false;  // begins with a valid pack header
    bool mpeg1System = false;    // MPEG-1 packs (12 bytes) rather than MPEG-2 ones
    VideoCodec codec = VideoCodec::kUnknown;
    std::uint32_t width = 0;  // 0: not found
    std::uint32_t height = 0;
    std::uint32_t fpsNum = 0;  // 0: not found
    std::uint32_t fpsDen = 1;
    AudioCodec audio = AudioCodec::kNone;  // the first audio stream's
};

// Looks at the first `bytes` of a program stream (a few hundred KiB is plenty: the codec's
// sequence header comes with the first picture).
StreamFacts ProbeProgramStream(const std::vector<std::uint8_t>& bytes);

const char* CodecName(VideoCodec codec);

}  // namespace corvane::tools
