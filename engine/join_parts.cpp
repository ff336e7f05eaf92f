/*
 * Packs recordings in join order into consecutive parts under a byte limit, where a negative limit
 * means none.
 */
#include "engine/join_parts.h"

namespace corvane::engine {

PartPlan PlanParts(const std::vector<std::int64_t>& sizes, std::int64_t limit) {
    PartPlan plan;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const std::int64_t size = sizes[i] > 0 ? sizes[i] : 0;
        if (limit >= 0 && size > limit) {
            plan.parts.clear();
            plan.tooLarge = i;
            return plan;
        }
        // Compared as limit - size, which is not negative here, so no sum can overflow: with limit
        // 10, sizes 6, 4 and 1 give parts of 10 and 1.
        if (plan.parts.empty() || (limit >= 0 && plan.parts.back().estimate > limit - size))
            plan.parts.push_back({i, 0, 0});
        plan.parts.back().count += 1;
        plan.parts.back().estimate += size;
    }
    return plan;
}

std::string PartName(const std::string& name, std::size_t index) {
    return index == 0 ? name : name + " (part " + std::to_string(index + 1) + ")";
}

std::int64_t SmallerLimit(std::int64_t a, std::int64_t b) {
    if (a < 0) return b;
    if (b < 0) return a;
    return a < b ? a : b;
}

}  // namespace corvane::engine
