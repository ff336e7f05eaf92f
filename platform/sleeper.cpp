/*
 * Implements pauses that a flag can cut short, over a condition variable and the steady clock.
 * SleepMsUnless waits on the WakeFlag itself, so a store(true) from another thread ends it.
 */
#include "platform/sleeper.h"

#include <chrono>
#include <thread>

namespace corvane::platform {

void WakeFlag::store(bool value) {
    {
        std::lock_guard lock(mutex_);
        value_.store(value);
    }
    if (value) wake_.notify_all();
}

bool WakeFlag::WaitFor(int ms) const {
    std::unique_lock lock(mutex_);
    // The predicate is tested before waiting, so a flag already set returns at once, and a
    // spurious wake goes on waiting.
    if (ms > 0)
        wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return value_.load(); });
    return value_.load();
}

std::uint64_t Sleeper::NowMs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

namespace {

class ThreadSleeper final : public Sleeper {
  public:
    void SleepMs(int ms) override {
        if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    void SleepMsUnless(int ms, const WakeFlag& flag) override { flag.WaitFor(ms); }
};

}  // namespace

Sleeper& SystemSleeper() {
    static ThreadSleeper sleeper;
    return sleeper;
}

}  // namespace corvane::platform
