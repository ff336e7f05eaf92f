#pragma once
// Test support for end-to-end tests: real recordings made with ffmpeg, and the checks an
// independent reader (ffprobe/ffmpeg) makes of a joined recording. Every reading of timestamps
// uses -copyts, since a plain read repairs backward jumps silently.
#include <map>
#include <string>
#include <vector>

#include "tests/support/run_command.h"

namespace corvane::testsupport {

// True when ffmpeg and ffprobe can be run.
bool HaveFfmpeg();

struct RecordingOptions {
    enum class Codec { kMpeg2, kH264, kH265 };  // each with B-frames
    Codec codec = Codec::kMpeg2;
    bool audio = false;  // a 1 kHz tone in MPEG audio layer II
    // ffmpeg's encoder for the tone: mp2, mp3, ac3, or pcm_s16be (LPCM).
    std::string audioCodec = "mp2";
    double seconds = 4;
    int fps = 25;
    int width = 320;
    int height = 240;
    int firstFrame = 0;        // number shown on the first frame by the frame counter
    bool wrapInHeader = true;  // false: the bare program stream
    // A white picture and a 40 ms beep together once a second (silence between the beeps),
    // so that how far the audio lies from the video can be measured anywhere (AvOffsets).
    bool syncMarks = false;
};

// Makes a recording `dir`/`name` with ffmpeg (wrapped in our header by corvane-make-recording
// unless asked not to) and returns its path. Throws std::runtime_error with ffmpeg's or the
// maker's messages when it cannot.
std::string MakeTestRecording(const std::string& dir, const std::string& name,
                              const RecordingOptions& options = {});

// Path of the corvane-make-recording this build made.
std::string MakeRecordingTool();

// Frames decoded per stream, keyed by codec type ("video", "audio").
std::map<std::string, long> CountFramesByType(const std::string& path);
// Frames decoded in all streams together.
long CountFrames(const std::string& path);
// The container duration in seconds (0 when unknown).
double Duration(const std::string& path);
// What `ffmpeg -copyts` says while decoding every stream: empty for a clean recording.
std::string DecodeWarnings(const std::string& path);

// The audio-minus-video offset at each sync mark of a recording made with syncMarks, in
// seconds, in order: where a beep begins after silence less the time of the white picture it
// goes with (the nearest, within half a second). A mark at the very start has no silence
// before its beep and is not measured.
std::vector<double> AvOffsets(const std::string& path);

struct DtsReport {
    bool monotonic = false;  // every DTS above the one before it in the same stream
    long packets = 0;        // packets that carry a DTS
    std::string firstFault;  // e.g. "stream 1 packet 412: dts 216671 after 1234567"
};
DtsReport CheckDts(const std::string& path);
inline bool DtsMonotonic(const std::string& path) {
    return CheckDts(path).monotonic;
}

// Everything the independent reader says about one recording.
struct StreamCheck {
    std::map<std::string, long> frames;
    double duration = 0;
    std::string decodeWarnings;
    DtsReport dts;
};
StreamCheck CheckRecording(const std::string& path);

// Compares a joined recording with its inputs: no DTS going back, no decode warning beyond
// what the inputs give alone, frame counts the sums of the inputs', duration the sum within
// `frameSeconds`. Returns one line per failed check, empty when the join is good.
std::vector<std::string> CompareJoin(const StreamCheck& joined,
                                     const std::vector<StreamCheck>& inputs, double frameSeconds);
// The same, reading the recordings.
std::vector<std::string> CheckJoined(const std::string& joined,
                                     const std::vector<std::string>& inputs, double frameSeconds);

}  // namespace corvane::testsupport
