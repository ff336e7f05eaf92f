#pragma once
// Sleep behind a seam so tests run at full speed and can count pauses.
namespace corvane::platform {

class Sleeper {
  public:
    virtual ~Sleeper() = default;
    virtual void SleepMs(int ms) = 0;
};

Sleeper& SystemSleeper();

}  // namespace corvane::platform
