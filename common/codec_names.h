#pragma once
// The names of the codecs a recording's stream and header name (the codes of PlaybackInfo and
// of the header's fields, playback/FORMAT.md), written once for the window, the command line
// and the recording maker (header only: the maker links no program library).
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace corvane::common {

namespace codec_detail {

struct VideoName {
    std::uint8_t code;
    const char* name;
    const char* word;
};

constexpr std::array<VideoName, 4> kVideo = {{
    {1, "MPEG-1", "mpeg1"},
    {2, "MPEG-2", "mpeg2"},
    {3, "H.264", "h264"},
    {4, "H.265", "h265"},
}};

constexpr std::array<const char*, 4> kAudio = {"no audio", "MPEG audio", "AC-3", "LPCM"};

inline const VideoName* FindVideo(std::uint8_t code) {
    for (const VideoName& v : kVideo) {
        if (v.code == code) return &v;
    }
    return nullptr;
}

}  // namespace codec_detail

// "MPEG-2", "H.264", ...; "unknown video" for 0 and any code without a name.
inline std::string VideoCodecName(std::uint8_t code) {
    const codec_detail::VideoName* v = codec_detail::FindVideo(code);
    return v != nullptr ? v->name : "unknown video";
}

// "MPEG audio", "AC-3", "LPCM", "no audio"; "unknown audio" for a code without a name.
inline std::string AudioCodecName(std::uint8_t code) {
    return code < codec_detail::kAudio.size() ? codec_detail::kAudio[code] : "unknown audio";
}

// The video codec that the maker's option word names ("mpeg1", "mpeg2", "h264", "h265");
// empty for a word that names none.
inline std::optional<std::uint8_t> VideoCodecFromWord(const std::string& word) {
    for (const codec_detail::VideoName& v : codec_detail::kVideo) {
        if (word == v.word) return v.code;
    }
    return std::nullopt;
}

}  // namespace corvane::common
