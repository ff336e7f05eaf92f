#pragma once
// The 40-byte file header that recordings begin with (layout in playback/FORMAT.md).
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace corvane::playback {

constexpr std::size_t kFileHeaderLength = 40;
constexpr std::array<std::uint8_t, 4> kFileMagic = {'C', 'V', 'R', 'F'};
constexpr std::uint16_t kFileVersion = 1;

enum class VideoCodec : std::uint8_t {
    kUnknown = 0,
    kMpeg1 = 1,
    kMpeg2 = 2,
    kH264 = 3,
    kH265 = 4,
};
enum class AudioCodec : std::uint8_t { kNone = 0, kMpegAudio = 1, kAc3 = 2, kLpcm = 3 };

struct FileHeader {
    std::uint16_t version = kFileVersion;
    VideoCodec video = VideoCodec::kUnknown;
    AudioCodec audio = AudioCodec::kNone;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint32_t frameRateNum = 0;  // frames per second = num / den
    std::uint32_t frameRateDen = 0;
    std::int64_t startTimeUs = 0;  // wall-clock start of the recording, microseconds since 1970
};

std::array<std::uint8_t, kFileHeaderLength> EncodeFileHeader(const FileHeader& header);
// Empty when the bytes do not start with the magic or the version is not one we read.
std::optional<FileHeader> DecodeFileHeader(const std::uint8_t* bytes, std::size_t size);

// The stream tag of a recording: which recordings may continue each other. Never 0.
std::uint32_t StreamTag(const FileHeader& header);

}  // namespace corvane::playback
