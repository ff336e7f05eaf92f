// A join in parts: which recordings go into which part, and the parts' names.
#include "engine/join_parts.h"

#include <gtest/gtest.h>

namespace corvane::enginetest {
namespace {

using engine::PlanParts;

// Parts are filled greedily in list order, without going back to an earlier part. Sizes 6, 5, 1,
// 9, 2 with a limit of 10 give 6, then 5 + 1, then 9, then 2, although the last 2 would have
// fitted beside the 6.
TEST(JoinParts, PlansPartsAtRecordingBoundaries) {
    struct Case {
        const char* what;
        std::vector<std::int64_t> sizes;
        std::int64_t limit;
        std::vector<std::size_t> counts;  // recordings per part
        std::optional<std::size_t> tooLarge;
    };
    const Case cases[] = {
        {"no limit: one part", {5, 5, 5}, -1, {3}, {}},
        {"under the limit: one part", {3, 3, 3}, 10, {3}, {}},
        {"an exact fit is one part", {4, 3, 3}, 10, {3}, {}},
        {"one byte over starts a part", {4, 3, 4}, 10, {2, 1}, {}},
        {"each part filled in order", {6, 4, 1, 9, 2, 8}, 10, {2, 2, 2}, {}},
        {"a part starts where the next would not fit", {6, 5, 1, 9, 2}, 10, {1, 2, 1, 1}, {}},
        {"a recording the limit's size is a part of its own", {10, 10, 1}, 10, {1, 1, 1}, {}},
        {"a recording over the limit cannot be split", {3, 11, 3}, 10, {}, 1},
        {"even when it comes last", {3, 3, 12}, 10, {}, 2},
        {"nothing listed", {}, 10, {}, {}},
        {"a size unknown (-1) counts as nothing", {-1, 10}, 10, {2}, {}},
    };
    for (const Case& c : cases) {
        const engine::PartPlan plan = PlanParts(c.sizes, c.limit);
        // Holds the index of the first recording over the limit. One such recording voids the
        // whole plan, so those cases expect no parts.
        EXPECT_EQ(plan.tooLarge, c.tooLarge) << c.what;
        std::vector<std::size_t> counts;
        std::size_t next = 0;
        for (const engine::JoinPart& part : plan.parts) {
            counts.push_back(part.count);
            EXPECT_EQ(part.first, next) << c.what << ": parts follow each other";
            std::int64_t sum = 0;
            for (std::size_t i = part.first; i < part.first + part.count; ++i)
                sum += c.sizes[i] > 0 ? c.sizes[i] : 0;
            EXPECT_EQ(part.estimate, sum) << c.what;
            // A negative limit means none, so there is nothing to compare the estimate with.
            if (c.limit >= 0) {
                EXPECT_LE(part.estimate, c.limit) << c.what;
            }
            next = part.first + part.count;
        }
        // Also catches recordings dropped from the end, which the loop over the parts cannot
        // notice.
        EXPECT_EQ(counts, c.counts) << c.what;
    }
}

TEST(JoinParts, NamesTheLaterPartsAfterTheFirst) {
    EXPECT_EQ(engine::PartName("CAM01_20240315", 0), "CAM01_20240315");
    // The index counts from 0 and the name from 1, so index 11 is part 12.
    EXPECT_EQ(engine::PartName("CAM01_20240315", 1), "CAM01_20240315 (part 2)");
    EXPECT_EQ(engine::PartName("day", 11), "day (part 12)");
    // With -1 for no limit, a plain minimum would be wrong here: it would pick -1 over 5.
    EXPECT_EQ(engine::SmallerLimit(-1, 5), 5);
    EXPECT_EQ(engine::SmallerLimit(7, -1), 7);
    EXPECT_EQ(engine::SmallerLimit(7, 5), 5);
    EXPECT_EQ(engine::SmallerLimit(-1, -1), -1);
}

}  // namespace
}  // namespace corvane::enginetest
