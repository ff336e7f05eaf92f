#include "playback/replay.h"

#include <algorithm>

#include "playback/program_stream.h"

namespace corvane::playback {

namespace {
std::uint64_t Later(std::uint64_t a, std::uint64_t b) {
    return ClockAfter(a, b) ? a : b;
}
}  // namespace

ClockShifter::ClockShifter(std::uint64_t offset, std::uint64_t scrFloor)
    : offset_(offset & kClockMask), floor_(scrFloor & kClockMask) {}

void ClockShifter::Apply(std::uint8_t* data, std::size_t size) {
    bool haveDts = false;
    std::uint64_t lowestDts = 0;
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
    std::uint64_t target = (std::uint64_t{endMs} * kTicksPerMs) & kClockMask;
    std::uint64_t start = info.hasTimestamps ? info.start : 0;
    shift.offset = ClockSub(target, start);
    // The previous recording's last SCR is not known here. It lies below its last DTS, so
    // below the first DTS of ours once shifted: sit just under that.
    std::uint64_t firstDts = info.hasTimestamps ? info.firstDts : start;
    shift.scrFloor = ClockSub(ClockAdd(firstDts, shift.offset), 1);
    return shift;
}

ReplayEnd RunReplay(ByteSource& source, std::uint64_t size, const RecordingInfo& info,
                    const ReplayOptions& options, const std::atomic<bool>& stop, FrameSink& sink,
                    Pacer* pacer, std::atomic<std::uint64_t>* position, ReadBuffer* buffer,
                    PackIndexBuilder* index) {
    PackReader reader(source, info.headerLength, size, &stop, PackReader::kBlockBytes, buffer);
    reader.PublishPositionTo(position);
    Shift shift = options.rewrite ? ShiftFor(info, options.endMs) : Shift{};
    ClockShifter shifter(shift.offset, shift.scrFloor);
    std::uint64_t videoStart = ClockAdd(info.hasVideo ? info.videoStart : 0, shift.offset);
    std::uint32_t frameTicks = std::max<std::uint32_t>(info.frameTicks, 1);
    std::uint32_t baseFrame = options.rewrite ? options.nextFrame : 0;

    bool pacing = options.paced && pacer != nullptr;
    bool haveFirstScr = false;
    std::uint64_t firstScr = 0;
    std::uint64_t startMs = pacing ? pacer->NowMs() : 0;

    DeliveredFrame out;
    std::uint64_t latestPts = ClockAdd(info.start, shift.offset);
    Frame frame;
    while (!stop.load(std::memory_order_relaxed)) {
        PackReader::Result r = reader.Next(frame);
        if (r == PackReader::Result::kEnd) return ReplayEnd::kEndOfFile;
        if (r == PackReader::Result::kReadError) return ReplayEnd::kReadError;
        if (r == PackReader::Result::kStopped) return ReplayEnd::kStopped;
        if (index != nullptr) index->Add(frame);
        if (options.rewrite) shifter.Apply(frame.data, frame.size);

        bool haveScr = false;
        std::uint64_t scr = 0;
        ForEachUnit(frame.data, frame.size, [&](std::uint8_t* u, const Unit& unit) {
            if (unit.code == kPackCode) {
                PackHeader pack;
                if (ParsePackHeader(u, unit.length, pack) == Parse::kOk) {
                    haveScr = true;
                    scr = pack.scr;
                }
                return;
            }
            PesLayout layout;
            if (!HasPesHeader(unit.code) || !ParsePes(u, unit.length, layout) || layout.pts < 0)
                return;
            std::uint64_t pts = ReadTimestamp(u + layout.pts);
            if (ClockAfter(pts, latestPts)) latestPts = pts;
            if (IsVideoStream(unit.code) && !ClockAfter(videoStart, pts))
                out.frameNumber =
                    baseFrame + static_cast<std::uint32_t>(ClockSub(pts, videoStart) / frameTicks);
        });
        out.data = frame.data;
        out.size = frame.size;
        out.timeMs = static_cast<std::uint32_t>(latestPts / kTicksPerMs);
        if (out.frameNumber < baseFrame) out.frameNumber = baseFrame;

        if (pacing && haveScr) {
            if (!haveFirstScr) {
                haveFirstScr = true;
                firstScr = scr;
            }
            std::uint64_t due = startMs + ClockSub(scr, firstScr) / kTicksPerMs;
            for (std::uint64_t now = pacer->NowMs();
                 now < due && !stop.load(std::memory_order_relaxed); now = pacer->NowMs())
                pacer->SleepMs(static_cast<int>(std::min<std::uint64_t>(due - now, kPaceStepMs)));
            if (stop.load(std::memory_order_relaxed)) return ReplayEnd::kStopped;
        }
        sink.OnFrame(out);
        // Delivered: a stop before the next read must not leave the frame uncounted.
        if (position != nullptr) position->store(reader.Position(), std::memory_order_relaxed);
    }
    return ReplayEnd::kStopped;
}

}  // namespace corvane::playback
