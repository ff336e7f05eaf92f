/*
 * Replays a recording's body frame by frame into a sink, optionally moving its clocks so that it
 * continues an earlier timeline, and optionally holding it to the pace of its own SCRs. RunReplay
 * drives the loop: a frame is read, indexed, shifted in place, stamped with a time and a frame
 * number, waited for, then delivered. Stamping and pacing read the clocks back out of the frame
 * bytes, so both depend on the shift having run first. The shifter, the stamper and the pacer
 * carry state from frame to frame, so one set serves one replay, in file order.
 */
#include "playback/replay.h"

#include <algorithm>
#include <optional>

#include "playback/program_stream.h"

namespace corvane::playback {

namespace {
// Compares in clock order, not by number: just after the 33-bit wrap, 5 counts as later than 2^33
// - 5.
std::uint64_t Later(std::uint64_t a, std::uint64_t b) {
    return ClockAfter(a, b) ? a : b;
}
}  // namespace

ClockShifter::ClockShifter(std::uint64_t offset, std::uint64_t scrFloor)
    : offset_(offset & kClockMask), floor_(scrFloor & kClockMask) {}

void ClockShifter::Apply(std::uint8_t* data, std::size_t size) {
    bool haveDts = false;
    std::uint64_t lowestDts = 0;
    // The first pass shifts the PES timestamps and finds the lowest DTS. It must finish before any
    // SCR is written, because a pack header precedes the PES packets that limit it.
    ForEachUnit(data, size, [&](std::uint8_t* u, const Unit& unit) {
        PesLayout layout;
        if (unit.code == kPackCode || !HasPesHeader(unit.code) || !ParsePes(u, unit.length, layout))
            return;
        if (layout.pts >= 0) {
            std::uint64_t pts = ClockAdd(ReadTimestamp(u + layout.pts), offset_);
            WriteTimestamp(u + layout.pts, pts);
            std::uint64_t dts = pts;
            if (layout.dts >= 0) {
                dts = ClockAdd(ReadTimestamp(u + layout.dts), offset_);
                WriteTimestamp(u + layout.dts, dts);
            }
            if (!haveDts || ClockAfter(lowestDts, dts)) lowestDts = dts;
            haveDts = true;
        }
    });
    ForEachUnit(data, size, [&](std::uint8_t* u, const Unit& unit) {
        PackHeader pack;
        if (unit.code != kPackCode || ParsePackHeader(u, unit.length, pack) != Parse::kOk) return;
        // The order of the three limits matters: the floor first, then the DTS cap, then the step
        // past the previous SCR, which wins over both. With a floor of 5000, a shifted SCR of 4800
        // and a lowest DTS of 4990, the result is 4990; had the previous SCR been 4995, it would
        // be 4996.
        std::uint64_t scr = Later(ClockAdd(pack.scr, offset_), floor_);
        if (haveDts && ClockAfter(scr, lowestDts)) scr = lowestDts;
        if (havePrevScr_ && !ClockAfter(scr, prevScr_)) scr = ClockAdd(prevScr_, 1);
        WriteScr(u, pack.mpeg1, scr);
        prevScr_ = scr;
        havePrevScr_ = true;
    });
}

Shift ShiftFor(const RecordingInfo& info, std::uint32_t endMs) {
    Shift shift;
    // Widened before multiplying, since a 32-bit product would overflow after about 13 hours. An
    // endMs of 1000 gives 90000; with a start of 126000 the offset is -36000 modulo 2^33, and a
    // first DTS of 122400 puts the floor at 86399.
    std::uint64_t target = (std::uint64_t{endMs} * kTicksPerMs) & kClockMask;
    std::uint64_t start = info.hasTimestamps ? info.start : 0;
    shift.offset = ClockSub(target, start);
    // The previous recording's last SCR is not known here. It lies below its last DTS, so
    // below the first DTS of ours once shifted: sit just under that.
    std::uint64_t firstDts = info.hasTimestamps ? info.firstDts : start;
    shift.scrFloor = ClockSub(ClockAdd(firstDts, shift.offset), 1);
    return shift;
}

namespace {

// The clocks of the frames as they are delivered: the latest PTS so far, the number of the
// video frame, and the pack's SCR for pacing.
class FrameClocks {
  public:
    // The starting points are shifted here so they compare with the rewritten timestamps. At least
    // one tick per frame keeps the later division from dividing by zero when the frame rate is
    // unknown.
    FrameClocks(const RecordingInfo& info, const ReplayOptions& options, const Shift& shift)
        : videoStart_(ClockAdd(info.hasVideo ? info.videoStart : 0, shift.offset)),
          frameTicks_(std::max<std::uint32_t>(info.frameTicks, 1)),
          baseFrame_(options.rewrite ? options.nextFrame : 0),
          latestPts_(ClockAdd(info.start, shift.offset)) {}

    // Fills `out` for the frame; `out` keeps its frame number from the frame before when this
    // one starts no video picture.
    void Stamp(const Frame& frame, DeliveredFrame& out) {
        haveScr_ = false;
        ForEachUnit(frame.data, frame.size,
                    [&](std::uint8_t* u, const Unit& unit) { ReadUnit(u, unit, out); });
        out.data = frame.data;
        out.size = frame.size;
        out.timeMs = static_cast<std::uint32_t>(latestPts_ / kTicksPerMs);
        // Until a first picture has been numbered, frames such as leading audio carry the base
        // number instead of 0.
        if (out.frameNumber < baseFrame_) out.frameNumber = baseFrame_;
    }
    bool HaveScr() const { return haveScr_; }
    std::uint64_t Scr() const { return scr_; }

  private:
    void ReadUnit(std::uint8_t* u, const Unit& unit, DeliveredFrame& out) {
        if (unit.code == kPackCode) {
            PackHeader pack;
            if (ParsePackHeader(u, unit.length, pack) == Parse::kOk) {
                haveScr_ = true;
                scr_ = pack.scr;
            }
            return;
        }
        PesLayout layout;
        if (!HasPesHeader(unit.code) || !ParsePes(u, unit.length, layout) || layout.pts < 0) return;
        std::uint64_t pts = ReadTimestamp(u + layout.pts);
        // Pictures stored in decoding order can have a PTS below an earlier one; keeping the
        // latest stops the delivered time from going back.
        if (ClockAfter(pts, latestPts_)) latestPts_ = pts;
        // A picture timed before the video start leaves the number alone, as the modular
        // difference would be huge. With 3600 ticks per frame and a base of 100, a PTS 7200 past
        // the start gives 102.
        if (IsVideoStream(unit.code) && !ClockAfter(videoStart_, pts))
            out.frameNumber =
                baseFrame_ + static_cast<std::uint32_t>(ClockSub(pts, videoStart_) / frameTicks_);
    }

    std::uint64_t videoStart_;
    std::uint32_t frameTicks_;
    std::uint32_t baseFrame_;
    std::uint64_t latestPts_;
    bool haveScr_ = false;
    std::uint64_t scr_ = 0;
};

// Holds a paced replay to the pace of the packs' SCRs from its first pack on.
class PaceKeeper {
  public:
    PaceKeeper(Pacer& pacer, const std::atomic<bool>& stop)
        : pacer_(pacer), stop_(stop), startMs_(pacer.NowMs()) {}

    // Waits until the pack with this SCR is due; false when a stop came first.
    bool WaitFor(std::uint64_t scr) {
        if (!haveFirstScr_) {
            haveFirstScr_ = true;
            firstScr_ = scr;
        }
        // Each due time is measured from the start, not from the previous pack, so late sleeps
        // don't add up. The first pack is due at once.
        std::uint64_t due = startMs_ + ClockSub(scr, firstScr_) / kTicksPerMs;
        for (std::uint64_t now = pacer_.NowMs(); now < due && !Stopped(); now = pacer_.NowMs())
            pacer_.SleepMs(static_cast<int>(std::min<std::uint64_t>(due - now, kPaceStepMs)));
        return !Stopped();
    }

  private:
    bool Stopped() const { return stop_.load(std::memory_order_relaxed); }

    Pacer& pacer_;
    const std::atomic<bool>& stop_;
    std::uint64_t startMs_;
    bool haveFirstScr_ = false;
    std::uint64_t firstScr_ = 0;
};

// Called only for results other than a frame; whatever is neither the end nor a read error counts
// as a stop.
ReplayEnd EndOf(PackReader::Result result) {
    if (result == PackReader::Result::kEnd) return ReplayEnd::kEndOfFile;
    if (result == PackReader::Result::kReadError) return ReplayEnd::kReadError;
    return ReplayEnd::kStopped;
}

}  // namespace

ReplayEnd RunReplay(ByteSource& source, std::uint64_t size, const RecordingInfo& info,
                    const ReplayOptions& options, const std::atomic<bool>& stop, FrameSink& sink,
                    Pacer* pacer, std::atomic<std::uint64_t>* position, ReadBuffer* buffer,
                    PackIndexBuilder* index) {
    PackReader reader(source, info.headerLength, size, &stop, PackReader::kBlockBytes, buffer);
    reader.PublishPositionTo(position);
    const Shift shift = options.rewrite ? ShiftFor(info, options.endMs) : Shift{};
    ClockShifter shifter(shift.offset, shift.scrFloor);
    FrameClocks clocks(info, options, shift);
    std::optional<PaceKeeper> pace;
    if (options.paced && pacer != nullptr) pace.emplace(*pacer, stop);

    // Lives outside the loop because a frame without a video picture inherits the number left
    // here.
    DeliveredFrame out;
    Frame frame;
    while (!stop.load(std::memory_order_relaxed)) {
        const PackReader::Result r = reader.Next(frame);
        if (r != PackReader::Result::kFrame) return EndOf(r);
        if (index != nullptr) index->Add(frame);
        if (options.rewrite) shifter.Apply(frame.data, frame.size);
        clocks.Stamp(frame, out);
        // A stop during the wait drops this frame: it is already in the index but never reaches
        // the sink. A frame without a readable SCR goes out without waiting.
        if (pace && clocks.HaveScr() && !pace->WaitFor(clocks.Scr())) return ReplayEnd::kStopped;
        sink.OnFrame(out);
        // Delivered: a stop before the next read must not leave the frame uncounted.
        if (position != nullptr) position->store(reader.Position(), std::memory_order_relaxed);
    }
    return ReplayEnd::kStopped;
}

}  // namespace corvane::playback
