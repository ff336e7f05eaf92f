#pragma once
// The words for the standard MP4 a run makes beside its join: where it is and what it holds,
// or why there is none; and what the MP4 of a set of recordings would do with their audio.
#include <cstdint>
#include <string>

#include "common/run_outcome.h"

namespace corvane::common {

// The window's sentence, e.g. "The standard MP4 is /x/J (MP4).mp4: the pictures as recorded,
// the audio converted to AAC."; empty when no MP4 was asked for.
std::string Mp4Text(const RunOutcome& outcome);
// The command line's, e.g. "the standard MP4 is /x/J (MP4).mp4 (video copied, audio converted
// to AAC)"; empty when no MP4 was asked for.
std::string CliMp4Text(const RunOutcome& outcome);
// What the MP4 does with the audio of a recording whose audio codec the playback library
// names (0 none, 1 MPEG audio, 2 AC-3, 3 LPCM), e.g. "MPEG audio converted to AAC".
std::string Mp4AudioPlanText(std::uint8_t audioCodec);
// The audio of a finished MP4 as an identifier: "none", "copied", "converted-to-aac".
const char* Mp4AudioId(const RunOutcome& outcome);

}  // namespace corvane::common
