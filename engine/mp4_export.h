#pragma once
// A standard MP4 (ISO base media file) of the join, written as the joined program stream
// passes: the video's coded pictures copied unchanged (only H.264/H.265 units change their
// framing, start codes to lengths), AAC audio copied, any other audio converted to AAC, the
// index at the front, one chapter per recording and the first recording's start as the
// creation time. It takes bytes and gives back one result with its reason; nothing of the
// library that does the work shows here.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/file_io.h"

namespace corvane::engine {

struct Mp4Result {
    bool ok = false;
    std::string reason;  // why the MP4 could not be made, when !ok
};

// What the MP4 does with a recording's audio, as the playback library names its codec
// (PlaybackInfo::audioCodec: 0 none, 1 MPEG audio, 2 AC-3, 3 LPCM).
enum class Mp4Audio { kNone, kCopied, kConverted };
Mp4Audio Mp4AudioFor(std::uint8_t playbackAudioCodec);
// Whether the MP4 can carry a video codec as the library names it (0 unknown cannot).
bool Mp4CarriesVideo(std::uint8_t playbackVideoCodec);

class Mp4Writer {
  public:
    // Writes through `file` (open for reading and writing, at its start), which is `path`. The
    // index goes into room kept for it at the front (ExpectSize); without that room, or when
    // the index outgrows it, it is put at the front at the end by reading the file back
    // through `path` and writing it again further on.
    Mp4Writer(platform::FileHandle file, std::string path);
    ~Mp4Writer();
    Mp4Writer(const Mp4Writer&) = delete;
    Mp4Writer& operator=(const Mp4Writer&) = delete;

    // The file's creation time: microseconds since 1970 (UTC); 0 leaves it unset.
    void SetCreationTime(std::int64_t unixMicros);
    // The bytes fed from now on belong to a new recording: its chapter's title. A recording
    // that gives no picture makes no chapter.
    void BeginChapter(const std::string& title);
    // The joined file will hold about `bytes` bytes of `recordings` recordings: room for the
    // index is then kept at the front as the file is written, instead of moving the index
    // there at the end by writing the whole file again. Before the first Feed.
    void ExpectSize(std::int64_t bytes, int recordings);
    // Bytes of the joined file as they are appended to it, in file order.
    void Feed(const void* data, std::size_t size);
    // The first failure so far (the writer then takes no more bytes), empty while none.
    const std::string& Failure() const;
    // The audio of the MP4 so far.
    Mp4Audio Audio() const;
    // True when the writer holds pictures (Finish then gives a playable file).
    bool HasPictures() const;
    // Ends the file: what was fed is written out and indexed, the index at the front. The
    // handle is left open (the caller flushes and closes it).
    Mp4Result Finish();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// The chapter title of a recording: the camera part of its file name (what comes before the
// start time in NAME_YYYYMMDD_HHMMSS) and its start time (UTC), either when known.
std::string Mp4ChapterTitle(const std::string& path, std::int64_t startUs);

// The MP4's name beside the recorder file `destPath` (NAME.mp4 -> NAME (MP4).mp4).
std::string Mp4PathFor(const std::string& destPath);

}  // namespace corvane::engine
