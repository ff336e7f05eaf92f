#pragma once
// A merge run with the real playback library, for the engine's end-to-end tests.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "engine/headless_host.h"
#include "engine/write_file_thread.h"
#include "platform/sleeper.h"

namespace corvane::enginetest {

// A run over `entries` (in that order) into dir/`name`.mp4 with the real library and real
// pauses, replacing an existing file there only when `overwrite`; the outcome, once it has
// finished.
inline engine::RunOutcome RunWithLibrary(const std::string& dir,
                                         const std::vector<engine::ListEntry>& entries,
                                         const std::string& name = "joined",
                                         bool overwrite = false) {
    engine::HeadlessHost host({entries, dir, name, engine::kDefaultPauseMs, overwrite});
    auto worker = host.Start(platform::SystemSleeper());
    const auto outcome = host.WaitFinished(std::chrono::seconds(120));
    if (!outcome) worker->RequestStop();
    worker->Join();
    EXPECT_TRUE(outcome) << "the run never ended";
    return outcome.value_or(engine::RunOutcome{});
}

}  // namespace corvane::enginetest
