#pragma once
// One replay of a recording's body: frames in file order, clocks shifted when asked.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "playback/pack_index.h"
#include "playback/pack_reader.h"
#include "playback/recording_info.h"

namespace corvane::playback {

// Shifts every clock of a recording by one offset (mod 2^33). Pack SCRs are kept above
// `scrFloor` and above the previous pack's SCR, and not above the lowest DTS of a PES in
// their pack, so that they stay monotonic across the join with what came before.
class ClockShifter {
  public:
    ClockShifter(std::uint64_t offset, std::uint64_t scrFloor);
    // Rewrites the frame in place. Lengths never change.
    void Apply(std::uint8_t* data, std::size_t size);

  private:
    std::uint64_t offset_;
    std::uint64_t floor_;
    bool havePrevScr_ = false;
    std::uint64_t prevScr_ = 0;
};

struct ReplayOptions {
    bool rewrite = false;
    bool paced = false;
    std::uint32_t endMs = 0;      // value1: where the timeline to continue ends
    std::uint32_t nextFrame = 0;  // value2: the number of its next video frame
};

// The offset and SCR floor that make `info` continue a timeline ending at endMs.
struct Shift {
    std::uint64_t offset = 0;
    std::uint64_t scrFloor = 0;
};
Shift ShiftFor(const RecordingInfo& info, std::uint32_t endMs);

struct DeliveredFrame {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::uint32_t frameNumber = 0;
    std::uint32_t timeMs = 0;
};

class FrameSink {
  public:
    virtual ~FrameSink() = default;
    virtual void OnFrame(const DeliveredFrame& frame) = 0;
};

// Waits for paced replay; the library passes the platform's sleeper, tests their own.
class Pacer {
  public:
    virtual ~Pacer() = default;
    virtual std::uint64_t NowMs() = 0;
    virtual void SleepMs(int ms) = 0;
};

enum class ReplayEnd { kEndOfFile, kReadError, kStopped };

// The longest single pause of a paced replay: a stop request waits no longer than this.
constexpr int kPaceStepMs = 20;

// Replays [info.headerLength, size) of the source into the sink. `stop` is checked between
// frames, before every block read and between pauses when paced, so a replay in a long stretch
// without packs stops within one block. When `position` is given, the read position
// (PackReader::Position) is stored there as the replay goes, at least once per block read, and
// holds where the replay ended once it returns. Reads through `buffer` when given. When
// `index` is given, every frame goes into it before its clocks are rewritten, so that a replay
// that reaches the end has built the recording's index on the way.
ReplayEnd RunReplay(ByteSource& source, std::uint64_t size, const RecordingInfo& info,
                    const ReplayOptions& options, const std::atomic<bool>& stop, FrameSink& sink,
                    Pacer* pacer, std::atomic<std::uint64_t>* position = nullptr,
                    ReadBuffer* buffer = nullptr, PackIndexBuilder* index = nullptr);

}  // namespace corvane::playback
