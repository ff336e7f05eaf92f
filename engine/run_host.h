#pragma once
// What a merge run needs from the main window. The window implements it; tests implement it
// with a plain event loop as the UI thread.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/run_outcome.h"
#include "platform/ui_dispatcher.h"
#include "platform/window_messages.h"

namespace corvane::engine {

// One list entry in display order: its name text and full path.
struct ListEntry {
    std::string name;
    std::string path;
};

class RunHost {
  public:
    virtual ~RunHost() = default;

    // The dispatcher of the window's UI thread.
    virtual platform::UiDispatcher& Ui() = 0;

    // UI thread: enter the running state, progress range 0 .. progressMax, position 0.
    virtual void EnterRunningState(std::int32_t progressMax) = 0;
    // UI thread: advance the progress bar by one (not past its maximum).
    virtual void StepProgress() = 0;
    // UI thread: leave the running state and report the outcome.
    virtual void FinishRun(const RunOutcome& outcome) = 0;
    // UI thread: the list entries in display order.
    virtual std::vector<ListEntry> ListEntries() const = 0;
    // Any thread, after the running state was entered: the destination folder and name texts.
    virtual std::string FolderText() const = 0;
    virtual std::string NameText() const = 0;
    // The native handle that receives the library's end message.
    virtual platform::WindowHandle NativeHandle() const = 0;
};

}  // namespace corvane::engine
