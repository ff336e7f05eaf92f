#pragma once
// Base of worker threads: a thread body and blocking calls onto the UI thread.
#include <atomic>
#include <functional>
#include <thread>

#include "platform/platform_api.h"
#include "platform/ui_dispatcher.h"

namespace corvane::platform {

class CORVANE_PLATFORM_API WorkerThread {
  public:
    explicit WorkerThread(UiDispatcher& ui);
    // Waits for the body to end. The owner must not destroy a worker on the UI thread while
    // the body waits in Synchronize (it would never end): stop the work first.
    // A subclass whose body uses its own members calls Join() in its own destructor, since
    // they are gone by the time this one runs.
    virtual ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    void Start();
    void Join();
    bool Finished() const { return finished_.load(); }

  protected:
    virtual void Execute() = 0;
    // Runs `step` on the UI thread and waits until it has run.
    void Synchronize(std::function<void()> step);
    UiDispatcher& Ui() { return ui_; }

  private:
    UiDispatcher& ui_;
    std::thread thread_;
    std::atomic<bool> finished_{false};
};

}  // namespace corvane::platform
