#pragma once
// The UI thread's queue of steps: the seam between worker/library threads and the window.
#include <functional>

#include "platform/platform_api.h"

namespace corvane::platform {

class CORVANE_PLATFORM_API UiDispatcher {
  public:
    virtual ~UiDispatcher() = default;
    // Runs `step` on the UI thread and returns once it has run, without time limit.
    // Steps run in the order they were queued, also while the UI thread sits in a modal loop.
    // Never called on the UI thread itself.
    virtual void Invoke(std::function<void()> step) = 0;
    // Queues `step` for the UI thread and returns at once.
    virtual void Post(std::function<void()> step) = 0;
    // True on the thread that runs the steps.
    virtual bool IsUiThread() const = 0;
};

}  // namespace corvane::platform
