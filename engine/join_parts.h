#pragma once
// A join in parts: where one file cannot hold the whole join (a FAT drive's 4 GiB, or a size
// the user set for mail or an upload), the recordings are split into parts at recording
// boundaries, each part a join of its own: NAME.mp4, NAME (part 2).mp4, ...
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::engine {

struct JoinPart {
    std::size_t first = 0;      // index of its first recording in the join order
    std::size_t count = 0;      // how many recordings it takes
    std::int64_t estimate = 0;  // the sum of their sizes: no less than the part's file
};

struct PartPlan {
    std::vector<JoinPart> parts;  // in join order; empty when `tooLarge` is set
    // A recording larger than the limit on its own: a join is split only between recordings,
    // so no plan holds it.
    std::optional<std::size_t> tooLarge;
};

// Splits the recordings (their sizes in join order) into as few parts as the limit allows,
// filling each part in order until the next recording would take it over `limit`. A part's
// file is no larger than its estimate: its first recording is copied whole and every later
// one without its header. `limit` < 0 is no limit: one part.
PartPlan PlanParts(const std::vector<std::int64_t>& sizes, std::int64_t limit);

// The name of part `index` (0 for the first) of a join named `name` (without ".mp4"): the
// first keeps the name, the others are "NAME (part 2)", "NAME (part 3)", ...
std::string PartName(const std::string& name, std::size_t index);

// The smaller of two limits, either of which may be -1 (none).
std::int64_t SmallerLimit(std::int64_t a, std::int64_t b);

}  // namespace corvane::engine
