#pragma once
// What a video elementary stream says of itself: its codec, and the picture size and frame
// rate where its sequence header or sequence parameter set states them. The one codec
// detector of the library and the tools.
#include <cstddef>
#include <cstdint>

#include "playback/file_header.h"

namespace corvane::playback {

struct VideoParams {
    VideoCodec codec = VideoCodec::kUnknown;
    // An MPEG-1/2 sequence header with neither a sequence extension nor a picture after it in
    // the bytes read: MPEG-1 or MPEG-2, the stream does not tell which (codec is then kMpeg2).
    bool mpegVersionOpen = false;
    std::uint16_t width = 0;  // 0: not stated
    std::uint16_t height = 0;
    std::uint32_t rateNum = 0;  // frames per second = num / den; 0: not stated
    std::uint32_t rateDen = 0;
};

// The frame rate of an MPEG-1/2 frame_rate_code (1 to 8); false for any other code.
bool MpegFrameRate(unsigned code, std::uint32_t& num, std::uint32_t& den);

// Reads the first MPEG-1/2 sequence header, else the first H.264 or H.265 sequence parameter
// set, in `es`: payload bytes of one video stream, from its start (a few dozen KiB are plenty:
// the parameters come with the first picture). Unknown codec when neither is there.
VideoParams ReadVideoParams(const std::uint8_t* es, std::size_t size);

}  // namespace corvane::playback
