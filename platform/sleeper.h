#pragma once
// Sleep behind a seam so tests run at full speed and can count pauses.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/platform_api.h"

namespace corvane::platform {

// A flag a pause can wait on: setting it ends a SleepMsUnless on it at once. Reads and writes
// like std::atomic<bool>.
class CORVANE_PLATFORM_API WakeFlag {
  public:
    explicit WakeFlag(bool value = false) : value_(value) {}
    WakeFlag(const WakeFlag&) = delete;
    WakeFlag& operator=(const WakeFlag&) = delete;

    bool load() const { return value_.load(); }
    void store(bool value);
    WakeFlag& operator=(bool value) {
        store(value);
        return *this;
    }
    operator bool() const { return load(); }

    // Waits until the flag is set or `ms` have passed; returns the flag.
    bool WaitFor(int ms) const;

  private:
    std::atomic<bool> value_;
    // Set under the lock, so a waiter that saw it clear is already waiting when told.
    mutable std::mutex mutex_;
    mutable std::condition_variable wake_;
};

class CORVANE_PLATFORM_API Sleeper {
  public:
    virtual ~Sleeper() = default;
    virtual void SleepMs(int ms) = 0;
    // A pause of `ms` that ends early once `flag` is set. A sleeper that does not wait at all
    // (tests) need not override it.
    virtual void SleepMsUnless(int ms, const WakeFlag& flag) {
        (void)flag;
        SleepMs(ms);
    }
    // A monotonic clock in milliseconds, for bounds measured in time (a stalled replay). Test
    // sleepers give their own, which advances with the pauses they count.
    virtual std::uint64_t NowMs();
};

CORVANE_PLATFORM_API Sleeper& SystemSleeper();

}  // namespace corvane::platform
