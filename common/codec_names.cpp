/*
 * Translates between numeric codec codes and their names or option words by looking them up in two
 * constant tables.
 */
#include "common/codec_names.h"

#include <array>

namespace corvane::common {

namespace {

struct VideoName {
    std::uint8_t code;
    const char* name;
    const char* word;
};

// Each row carries its own code, so the order of rows is free; a code must appear once, as the
// search stops at the first match.
constexpr std::array<VideoName, 4> kVideo = {{
    {1, "MPEG-1", "mpeg1"},
    {2, "MPEG-2", "mpeg2"},
    {3, "H.264", "h264"},
    {4, "H.265", "h265"},
}};

// The index is the code itself, so entries must not be reordered: 2 gives "AC-3", and 4 is past
// the end and gives "unknown audio".
constexpr std::array<const char*, 4> kAudio = {"no audio", "MPEG audio", "AC-3", "LPCM"};

const VideoName* FindVideo(std::uint8_t code) {
    for (const VideoName& v : kVideo) {
        if (v.code == code) return &v;
    }
    return nullptr;
}

}  // namespace

std::string VideoCodecName(std::uint8_t code) {
    const VideoName* v = FindVideo(code);
    return v != nullptr ? v->name : "unknown video";
}

std::string AudioCodecName(std::uint8_t code) {
    return code < kAudio.size() ? kAudio[code] : "unknown audio";
}

std::string VideoCodecWord(std::uint8_t code) {
    const VideoName* v = FindVideo(code);
    return v != nullptr ? v->word : "unknown";
}

std::optional<std::uint8_t> VideoCodecFromWord(const std::string& word) {
    for (const VideoName& v : kVideo) {
        if (word == v.word) return v.code;
    }
    return std::nullopt;
}

}  // namespace corvane::common
