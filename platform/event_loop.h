#pragma once
// A plain event loop that serves as the UI thread where there is no window toolkit
// (tests, headless runs).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/platform_api.h"
#include "platform/ui_dispatcher.h"

namespace corvane::platform {

class CORVANE_PLATFORM_API EventLoop final : public UiDispatcher {
  public:
    void Invoke(std::function<void()> step) override;
    void Post(std::function<void()> step) override;
    bool IsUiThread() const override;

    // Runs queued steps on the calling thread until Quit(); that thread becomes the UI thread.
    void Run();
    void Quit();
    // Runs the steps queued so far on the calling thread (what a modal loop does), which becomes
    // the UI thread; returns how many ran.
    int ProcessPending();
    // Waits up to `maxWait` for a step to be queued, then runs the steps queued so far
    // (a modal loop that does not spin); returns how many ran.
    int ProcessPending(std::chrono::milliseconds maxWait);

  private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool quit_ = false;                        // guarded by mutex_
    std::atomic<std::thread::id> uiThread_{};  // read from any thread by IsUiThread
};

// Owns a thread that runs an EventLoop until destruction.
class CORVANE_PLATFORM_API EventLoopThread {
  public:
    EventLoopThread();
    ~EventLoopThread();
    EventLoopThread(const EventLoopThread&) = delete;
    EventLoopThread& operator=(const EventLoopThread&) = delete;
    EventLoop& Loop() { return loop_; }

  private:
    EventLoop loop_;
    std::thread thread_;
};

}  // namespace corvane::platform
