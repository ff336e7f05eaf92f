#pragma once
// A join in parts as the window runs it: the listed recordings as they were when the user
// agreed, the plan, and the part in hand. Each part is a run of the worker of its own; the
// next starts when the one before has ended whole.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/join_parts.h"
#include "engine/run_list.h"
#include "engine/run_outcome.h"

namespace corvane::ui {

struct PartsRun {
    std::vector<engine::ListEntry> entries;  // every listed recording, in join order
    engine::PartPlan plan;
    std::string name;  // the name as the run uses it (trimmed)
    std::size_t current = 0;
    std::vector<engine::RunOutcome> outcomes;  // of the parts ended so far

    const engine::JoinPart& Part() const { return plan.parts[current]; }
    bool Last() const { return current + 1 >= plan.parts.size(); }
};

}  // namespace corvane::ui
