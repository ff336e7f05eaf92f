#include "platform/event_loop.h"

#include <exception>
#include <utility>

namespace corvane::platform {

void EventLoop::Invoke(std::function<void()> step) {
    // A call from the UI thread would wait for itself; run it in place instead.
    if (IsUiThread()) {
        step();
        return;
    }
    // Both sides block on a condition variable: a caller waits without taking a core from the
    // UI thread, and a UI thread with nothing queued sleeps until a step comes.
    std::mutex doneMutex;
    std::condition_variable doneWake;
    bool done = false;
    std::exception_ptr failure;
    Post([&] {
        try {
            step();
        } catch (...) {
            failure = std::current_exception();
        }
        // Set and notify while holding the lock: the waiter's locals must outlive the notify.
        std::lock_guard lock(doneMutex);
        done = true;
        doneWake.notify_one();
    });
    std::unique_lock lock(doneMutex);
    doneWake.wait(lock, [&] { return done; });
    lock.unlock();
    if (failure) std::rethrow_exception(failure);
}

void EventLoop::Post(std::function<void()> step) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(step));
    }
    wake_.notify_all();
}

bool EventLoop::IsUiThread() const {
    return uiThread_.load() == std::this_thread::get_id();
}

void EventLoop::Run() {
    uiThread_.store(std::this_thread::get_id());
    for (;;) {
        std::function<void()> step;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return quit_ || !queue_.empty(); });
            if (queue_.empty()) {
                // Quit asked and nothing left: steps queued before Quit() have all run.
                quit_ = false;
                return;
            }
            step = std::move(queue_.front());
            queue_.pop_front();
        }
        step();
    }
}

void EventLoop::Quit() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
}

int EventLoop::ProcessPending() {
    uiThread_.store(std::this_thread::get_id());
    std::size_t pending;
    {
        std::lock_guard lock(mutex_);
        pending = queue_.size();
    }
    int ran = 0;
    // One step at a time, unlocked while it runs, so a step may itself process pending steps.
    for (; pending > 0; --pending) {
        std::function<void()> step;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) break;
            step = std::move(queue_.front());
            queue_.pop_front();
        }
        step();
        ++ran;
    }
    return ran;
}

int EventLoop::ProcessPending(std::chrono::milliseconds maxWait) {
    {
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, maxWait, [&] { return quit_ || !queue_.empty(); });
    }
    return ProcessPending();
}

EventLoopThread::EventLoopThread() : thread_([this] { loop_.Run(); }) {}

EventLoopThread::~EventLoopThread() {
    loop_.Quit();
    thread_.join();
}

}  // namespace corvane::platform
