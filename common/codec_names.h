#pragma once
// The names of the codecs a recording's stream and header name (the codes of PlaybackInfo and
// of the header's fields, playback/FORMAT.md), written once for the window, the command line
// and the recording maker.
#include <cstdint>
#include <optional>
#include <string>

namespace corvane::common {

// "MPEG-2", "H.264", ...; "unknown video" for 0 and any code without a name.
std::string VideoCodecName(std::uint8_t code);
// "MPEG audio", "AC-3", "LPCM", "no audio"; "unknown audio" for a code without a name.
std::string AudioCodecName(std::uint8_t code);
// The maker's option word for a video codec ("mpeg1", "mpeg2", "h264", "h265"), "unknown"
// for any other code; and back, empty for a word that names none.
std::string VideoCodecWord(std::uint8_t code);
std::optional<std::uint8_t> VideoCodecFromWord(const std::string& word);

}  // namespace corvane::common
