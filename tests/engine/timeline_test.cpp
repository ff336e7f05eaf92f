// The listed recordings on a time axis: cameras from names, lanes, gaps, overlaps, and what is
// drawn apart.
#include "engine/timeline.h"

#include <gtest/gtest.h>

namespace corvane::enginetest {
namespace {

using engine::TimelineRecording;
using engine::TimelineSpan;

constexpr std::int64_t kS = 1'000'000;
constexpr std::int64_t kDay = 1'710'489'600LL * kS;  // 2024-03-15 08:00:00 UTC

// startS counts seconds from kDay; the length is stored in milliseconds, while starts and spans
// are in microseconds. The time in the name is not checked against startS, so change both
// together.
TimelineRecording Rec(const std::string& name, std::int64_t startS, std::uint32_t seconds) {
    return {name, kDay + startS * kS, seconds * 1000, false, {}};
}

TEST(Timeline, CameraIsWhatComesBeforeTheTimeInTheName) {
    // Text after the time, such as _01, is no part of the camera, while an underscore before it is
    // kept, as in CH1_A. Without a full date and time the camera is empty.
    const std::pair<std::string, std::string> cases[] = {
        {"CAM01_20240315_120000.mp4", "CAM01"},
        {"Front door_20240315_120000_01.mp4", "Front door"},
        {"CH1_A_20240315_120000.mp4", "CH1_A"},
        {"X_20240315_1200.mp4", ""},  // no seconds: no time
        {"20240315_120000.mp4", ""},  // nothing before it
        {"_20240315_120000.mp4", ""},
        {"CAM01.mp4", ""},
        {"", ""},
    };
    for (const auto& [name, camera] : cases) EXPECT_EQ(engine::CameraOfName(name), camera) << name;
}

TEST(Timeline, LaysOutLanesGapsOverlapsAndWhatIsApart) {
    struct Case {
        const char* what;
        std::vector<TimelineRecording> recordings;
        std::vector<std::string> cameras;
        // Indexes into recordings, not places in the lane: in the two-camera case {2, 0} means
        // that recording 2, at 0 s, comes before recording 0, at 300 s.
        std::vector<std::vector<std::size_t>> bars;  // per lane, in time order
        // One list per lane, so {{}} is a single lane without gaps and {} is no lane at all.
        std::vector<std::vector<TimelineSpan>> gaps;
        std::vector<std::vector<TimelineSpan>> overlaps;
        std::vector<std::size_t> apart;
    };
    // Its name holds a time but its start is unset; being left out as well, it belongs in apart
    // and must add no bar.
    TimelineRecording junk{"CAM01_20240315_080003.mp4", std::nullopt, std::nullopt, true,
                           "it is not a recording"};
    // Runs from 60 s to 70 s, inside the gap that its case expects to stay whole from 60 s to 120
    // s.
    TimelineRecording leftOutTimed = Rec("CAM01_20240315_080100.mp4", 60, 10);
    leftOutTimed.leftOut = true;
    // The long-recording case guards against measuring from the previous bar: recording 0 ends at
    // 600 s and recording 1 at 120 s, so the gap before 660 s starts at 600 s. Lanes are expected
    // in the order their cameras first appear in the list, so CAM02 precedes CAM01.
    const Case cases[] = {
        {"back to back, the frame's slack is no gap",
         {Rec("CAM01_20240315_080000.mp4", 0, 60), Rec("CAM01_20240315_080100.mp4", 60, 60)},
         {"CAM01"},
         {{0, 1}},
         {{}},
         {{}},
         {}},
        {"a gap and an overlap",
         {Rec("CAM01_20240315_080000.mp4", 0, 60), Rec("CAM01_20240315_081000.mp4", 600, 60),
          Rec("CAM01_20240315_081030.mp4", 630, 60)},
         {"CAM01"},
         {{0, 1, 2}},
         {{{kDay + 60 * kS, kDay + 600 * kS}}},
         {{{kDay + 630 * kS, kDay + 660 * kS}}},
         {}},
        {"a long recording covers a later one: the one after it is measured from the longest",
         {Rec("C_20240315_080000.mp4", 0, 600), Rec("C_20240315_080100.mp4", 60, 60),
          Rec("C_20240315_081100.mp4", 660, 60)},
         {"C"},
         {{0, 1, 2}},
         {{{kDay + 600 * kS, kDay + 660 * kS}}},
         {{{kDay + 60 * kS, kDay + 120 * kS}}},
         {}},
        {"two cameras, listed out of time order, each with its own gaps",
         {Rec("CAM02_20240315_080500.mp4", 300, 60), Rec("CAM01_20240315_080000.mp4", 0, 60),
          Rec("CAM02_20240315_080000.mp4", 0, 60), Rec("CAM01_20240315_080100.mp4", 60, 60)},
         {"CAM02", "CAM01"},
         {{2, 0}, {1, 3}},
         {{{kDay + 60 * kS, kDay + 300 * kS}}, {}},
         {{}, {}},
         {}},
        {"left out: apart, and dashed in its lane when its time is known; no gap around it",
         {Rec("CAM01_20240315_080000.mp4", 0, 60), junk, leftOutTimed,
          Rec("CAM01_20240315_080200.mp4", 120, 60)},
         {"CAM01"},
         {{0, 3}},
         {{{kDay + 60 * kS, kDay + 120 * kS}}},
         {{}},
         {1, 2}},
        {"no start time: apart, no lane",
         {{"a.mp4", std::nullopt, 5000u, false, {}}},
         {},
         {},
         {},
         {},
         {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const engine::Timeline t = engine::LayOutTimeline(c.recordings);
        // The size checks are ASSERTs because the loops index the expected lists and the laid-out
        // ones with the same counter.
        ASSERT_EQ(t.lanes.size(), c.cameras.size());
        for (std::size_t l = 0; l < t.lanes.size(); ++l) {
            EXPECT_EQ(t.lanes[l].camera, c.cameras[l]);
            std::vector<std::size_t> bars;
            for (const engine::TimelineBar& b : t.lanes[l].bars) bars.push_back(b.recording);
            EXPECT_EQ(bars, c.bars[l]);
            ASSERT_EQ(t.lanes[l].gaps.size(), c.gaps[l].size());
            for (std::size_t g = 0; g < c.gaps[l].size(); ++g) {
                EXPECT_EQ(t.lanes[l].gaps[g].fromUs, c.gaps[l][g].fromUs);
                EXPECT_EQ(t.lanes[l].gaps[g].toUs, c.gaps[l][g].toUs);
            }
            ASSERT_EQ(t.lanes[l].overlaps.size(), c.overlaps[l].size());
            for (std::size_t o = 0; o < c.overlaps[l].size(); ++o) {
                EXPECT_EQ(t.lanes[l].overlaps[o].fromUs, c.overlaps[l][o].fromUs);
                EXPECT_EQ(t.lanes[l].overlaps[o].toUs, c.overlaps[l][o].toUs);
            }
        }
        EXPECT_EQ(t.apart, c.apart);
    }
}

TEST(Timeline, SpansReadAsAPersonSaysThem) {
    // At most two units are shown: 7500 s is 2 h and 300 s, written 05 min with a leading zero,
    // while the 2 s left of 362 s get none. The two values under ten seconds carry one decimal.
    const std::pair<std::int64_t, std::string> cases[] = {
        {400'000, "0.4 s"},        {9'940'000, "9.9 s"},
        {12 * kS, "12 s"},         {362 * kS, "6 min 2 s"},
        {7500 * kS, "2 h 05 min"}, {(3 * 86400 + 4 * 3600) * kS, "3 d 4 h"},
    };
    for (const auto& [us, text] : cases) EXPECT_EQ(engine::SpanText(us), text);
}

// The axis's ticks: on whole steps, both ends counted when they fall on one, the date only
// for a span of a day or more, none for an empty span.
TEST(Timeline, AxisTicksFallOnWholeSteps) {
    const std::int64_t noon = 1'710'504'000 * kS;  // 2024-03-15 12:00:00 UTC
    struct Case {
        std::int64_t from, to;
        int ticks;
        std::vector<std::int64_t> at;
        bool withDate;
    };
    // The tick count is a wish, not a limit: 4 over 60 s gives a 15 s step and five ticks, as both
    // ends fall on it. From 7 s to 58 s the step is 30 s, and only one multiple lies inside. The
    // two-day span starts at noon, but its ticks are the midnights 12 h and 36 h later.
    const Case cases[] = {
        {noon,
         noon + 60 * kS,
         4,
         {noon, noon + 15 * kS, noon + 30 * kS, noon + 45 * kS, noon + 60 * kS},
         false},
        {noon + 7 * kS, noon + 58 * kS, 2, {noon + 30 * kS}, false},
        {noon,
         noon + 2 * 86400 * kS,
         2,
         {noon - 43200 * kS + 86400 * kS, noon + 129600 * kS},
         true},
        {noon, noon, 8, {}, false},
    };
    for (const Case& c : cases) {
        const engine::AxisTicks axis = engine::TicksBetween(c.from, c.to, c.ticks);
        EXPECT_EQ(axis.atUs, c.at) << c.from << ".." << c.to;
        EXPECT_EQ(axis.withDate, c.withDate);
    }
}

}  // namespace
}  // namespace corvane::enginetest
