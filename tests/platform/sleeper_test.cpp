#include "platform/sleeper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace corvane::platform {
namespace {

// Far longer than any of these tests may take: a pause that runs its full length is a fault.
constexpr int kLongPauseMs = 600'000;
constexpr auto kBound = std::chrono::seconds(30);

TEST(ThreadedSleeper, SleepMsUnlessEndsOnceTheFlagIsSetAndMissesNoSetting) {
    // Set before the pause: the pause does not begin.
    {
        WakeFlag flag;
        flag = true;
        auto pause = std::async(std::launch::async,
                                [&] { SystemSleeper().SleepMsUnless(kLongPauseMs, flag); });
        ASSERT_EQ(pause.wait_for(kBound), std::future_status::ready);
    }
    // Set from another thread while the pause begins: many rounds, so that a setting that falls
    // between the check and the wait would show as a pause that does not end.
    for (int round = 0; round < 200; ++round) {
        WakeFlag flag;
        auto pause = std::async(std::launch::async,
                                [&] { SystemSleeper().SleepMsUnless(kLongPauseMs, flag); });
        flag.store(true);
        ASSERT_EQ(pause.wait_for(kBound), std::future_status::ready) << "round " << round;
    }
}

TEST(Sleeper, WaitForReportsTheFlagAndAPauseLeavesItAlone) {
    WakeFlag flag;
    SystemSleeper().SleepMsUnless(1, flag);
    EXPECT_FALSE(flag.load());
    EXPECT_FALSE(flag.WaitFor(0));
    flag = true;
    EXPECT_TRUE(flag.WaitFor(0));
    flag.store(false);
    EXPECT_FALSE(flag.load());
}

}  // namespace
}  // namespace corvane::platform
