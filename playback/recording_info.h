#pragma once
// What the library learns about a recording from its header, the head and the tail of its
// body: enough to continue its timeline, in time that does not grow with the file's size.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "playback/file_header.h"
#include "playback/pack_reader.h"

namespace corvane::playback {

// How much of the body is read at each end, at most.
constexpr std::uint64_t kHeadBytes = 512 * 1024;
constexpr std::uint64_t kTailBytes = 512 * 1024;
// The tail read first; it doubles until every stream's end is told (kTailBytes at most).
constexpr std::uint64_t kFirstTailBytes = 64 * 1024;
// The blocks in which the head is searched for something to play.
constexpr std::size_t kPlayableBlockBytes = 16 * 1024;

struct RecordingInfo {
    std::uint32_t headerLength = 0;  // 40 with our header, 0 for a bare program stream
    std::optional<FileHeader> header;
    // What the recording is: what its stream's head shows (codec, and size and frame rate
    // where its sequence header or parameter set states them), the header filling in the rest
    // (audio, start time). Where the two disagree the stream wins.
    FileHeader described;
    std::uint32_t tag = 0;

    bool hasTimestamps = false;  // a PTS in the head and one in the tail
    // It holds something to replay: a video packet near its head, or for a recording without
    // video an audio packet. A header alone, or one with text, noise, zeros or padding behind
    // it, is a recording's label with nothing in it.
    bool playable = false;
    std::uint64_t start = 0;     // lowest PTS of any stream near the head
    std::uint64_t firstDts = 0;  // lowest DTS (PTS where there is none) near the head
    std::uint64_t end = 0;       // highest PTS + that access unit's duration, any stream
    bool hasVideo = false;
    std::uint64_t videoStart = 0;
    std::uint64_t videoEnd = 0;
    std::uint32_t frameTicks = 0;  // one video frame, 90 kHz
};

// The continuation values, as Playback_GetContinuation hands them out.
struct Continuation {
    std::uint32_t endMs = 0;      // value1: end of the timeline, ms from clock 0, rounded up
    std::uint32_t nextFrame = 0;  // value2: number of the next video frame
    std::uint32_t tag = 0;        // value3: stream tag
};

// The memory an analysis reads into, kept by its owner (a port) so that one analysis after
// another reuses it rather than having fresh pages mapped for each.
struct AnalysisMemory {
    ReadBuffer reader;                       // the pack reader's blocks
    ReadBuffer tail;                         // the tail's window
    ReadBuffer probe;                        // the looks for a zero-filled tail
    std::vector<std::uint8_t> videoPayload;  // the head's video, for its parameter sets
};

// Checks what a file begins with: our header (then headerLength 40) or a valid pack start.
// Empty when it is neither.
std::optional<RecordingInfo> ProbeRecording(ByteSource& source, std::uint64_t size);
// Where the data of [begin, size) ends when a zero-filled tail follows it (recorders that
// pre-allocate their files leave one, of any length): found by halving over 64 KiB blocks, so
// a tail of any size costs a few dozen reads. `size` when the last block holds data.
std::uint64_t DataEnd(ByteSource& source, std::uint64_t begin, std::uint64_t size,
                      AnalysisMemory* memory = nullptr);
// Fills `described`, the tag of a bare stream and the timing fields from the head of the body
// and from as much of its tail (before a zero-filled tail) as tells each stream's end: the
// last 64 KiB for an ordinary recording, up to kTailBytes.
// `memory`, when given, is reused from one analysis to the next.
void AnalyzeRecording(ByteSource& source, std::uint64_t size, RecordingInfo& info,
                      AnalysisMemory* memory = nullptr);
// RecordingInfo::playable without the rest: the head is read only up to its first packet of
// video (or of audio), in small blocks, so an open that needs no more stays cheap.
bool HoldsSomethingToPlay(ByteSource& source, std::uint64_t size, const RecordingInfo& info,
                          AnalysisMemory* memory = nullptr);
// Empty when the recording carries no timestamps to continue from.
std::optional<Continuation> ContinuationOf(const RecordingInfo& info);

// Samples and sample rate of the MPEG audio frame whose header is at p (4 bytes), and its
// length in bytes; false when the bytes are not a valid frame header.
struct MpegAudioFrame {
    std::uint32_t length = 0;
    std::uint32_t samples = 0;
    std::uint32_t sampleRate = 0;
};
bool ParseMpegAudioHeader(const std::uint8_t* p, MpegAudioFrame& out);

}  // namespace corvane::playback
