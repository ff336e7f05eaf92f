#pragma once
// The window's run state under its designed names: what the start command, Cancel, the
// end-of-recording message and the worker share.
#include <atomic>
#include <memory>

#include "engine/run_list.h"
#include "engine/write_file_thread.h"

namespace corvane::ui {

struct RunState {
    // The run list of the latest run: created with the window, rebuilt at the start of each run.
    std::unique_ptr<engine::TRunList> RunList;
    // Set by Cancel, cleared by the start command; the worker reads it between recordings.
    std::atomic<bool> CancelRequested{false};
    // Set on WM_FILE_END, cleared by the worker before each replay.
    engine::FileEndSignal FileEnded;
    // The worker of the latest run, kept until the next run replaces it.
    std::shared_ptr<engine::TWriteFileThread> CurrentWorker;
};

}  // namespace corvane::ui
