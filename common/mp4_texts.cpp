/*
 * Words the result of the optional standard MP4, for the window in full sentences and for the
 * command line as a clause. An empty mp4Path yields no text at all; an empty mp4WrittenPath means
 * none was made.
 */
#include "common/mp4_texts.h"

namespace corvane::common {

namespace {

// mp4AudioConverted is looked at only when there is audio at all.
std::string AudioWords(const RunOutcome& outcome) {
    if (!outcome.mp4HasAudio) return "no audio";
    return outcome.mp4AudioConverted ? "audio converted to AAC" : "AAC audio copied";
}

}  // namespace

std::string Mp4Text(const RunOutcome& outcome) {
    if (outcome.mp4Path.empty()) return {};
    const std::string& written = outcome.mp4WrittenPath;
    if (written.empty())
        return "No standard MP4 was made" +
               (outcome.mp4Problem.empty() ? std::string(".") : " (" + outcome.mp4Problem + ").");
    // A problem can accompany a file that was written, so it is added at the end in that case too.
    // It gets its full stop here and should come without one.
    std::string text = outcome.mp4Complete
                           ? "The standard MP4 is " + written
                           : "The standard MP4 " + written + " holds what was joined";
    text += ": the pictures as recorded, " + AudioWords(outcome) + ".";
    if (!outcome.mp4Problem.empty()) text += " " + outcome.mp4Problem + ".";
    return text;
}

std::string CliMp4Text(const RunOutcome& outcome) {
    if (outcome.mp4Path.empty()) return {};
    const std::string& written = outcome.mp4WrittenPath;
    if (written.empty())
        return "no standard MP4 was made" +
               (outcome.mp4Problem.empty() ? std::string() : " (" + outcome.mp4Problem + ")");
    std::string text = outcome.mp4Complete
                           ? "the standard MP4 is " + written
                           : "the standard MP4 " + written + " holds what was joined so far";
    text += " (video copied, " + AudioWords(outcome) + ")";
    if (!outcome.mp4Problem.empty()) text += "; " + outcome.mp4Problem;
    return text;
}

// Speaks before the conversion, from the audio code alone; a code without a case still gets a
// general wording.
std::string Mp4AudioPlanText(std::uint8_t audioCodec) {
    switch (audioCodec) {
        case 0:
            return "no audio";
        case 1:
            return "MPEG audio converted to AAC";
        case 2:
            return "AC-3 audio converted to AAC";
        case 3:
            return "LPCM audio converted to AAC";
        default:
            return "audio converted to AAC";
    }
}

// Fixed identifiers rather than prose, chosen by the same tests as AudioWords, so the two must
// change together.
const char* Mp4AudioId(const RunOutcome& outcome) {
    if (!outcome.mp4HasAudio) return "none";
    return outcome.mp4AudioConverted ? "converted-to-aac" : "copied";
}

}  // namespace corvane::common
