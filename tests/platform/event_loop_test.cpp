#include "platform/event_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace corvane::platform {
namespace {

using namespace std::chrono_literals;
constexpr auto kBound = 20s;

// Several threads make marshalled calls at once: each call has run when it returns, each
// thread's calls run in the order made, and all of them ran on the loop's thread.
TEST(ThreadedEventLoop, InvokeBlocksUntilRunAndKeepsEachCallersOrder) {
    constexpr int kThreads = 4;
    constexpr int kCalls = 200;
    EventLoopThread ui;
    std::vector<std::pair<int, int>> ran;  // touched on the UI thread only
    std::atomic<int> offUiThread{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < kThreads; ++t) {
        callers.emplace_back([&, t] {
            for (int i = 0; i < kCalls; ++i) {
                bool done = false;
                ui.Loop().Invoke([&] {
                    if (!ui.Loop().IsUiThread()) ++offUiThread;
                    ran.emplace_back(t, i);
                    done = true;
                });
                if (!done) ++offUiThread;  // returned before its step ran
            }
        });
    }
    for (auto& c : callers) c.join();
    std::vector<std::pair<int, int>> seen;
    ui.Loop().Invoke([&] { seen = ran; });

    EXPECT_EQ(offUiThread.load(), 0);
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kCalls));
    std::vector<int> next(kThreads, 0);
    for (auto [t, i] : seen) EXPECT_EQ(i, next[t]++) << "caller " << t;
}

TEST(ThreadedEventLoop, PostedStepsRunInOrderBeforeALaterInvoke) {
    EventLoopThread ui;
    std::vector<int> ran;
    for (int i = 0; i < 100; ++i) ui.Loop().Post([&ran, i] { ran.push_back(i); });
    std::vector<int> seen;
    ui.Loop().Invoke([&] { seen = ran; });
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], i);
}

TEST(ThreadedEventLoop, InvokePassesOnTheStepsExceptionAndRunsInPlaceOnTheUiThread) {
    EventLoopThread ui;
    EXPECT_THROW(ui.Loop().Invoke([] { throw std::runtime_error("step failed"); }),
                 std::runtime_error);
    // A call made on the UI thread itself must not wait for itself.
    bool inner = false;
    ui.Loop().Invoke([&] { ui.Loop().Invoke([&] { inner = true; }); });
    EXPECT_TRUE(inner);
}

// The test's own thread is the UI thread. A worker's call reaches it while it sits in a step
// that runs a modal loop; the modal loop runs a second worker's call, then the outer step ends.
TEST(ThreadedEventLoop, InvokeRunsWhileTheUiThreadIsInsideAModalLoop) {
    EventLoop loop;
    loop.ProcessPending();  // this thread becomes the UI thread
    std::vector<std::string> order;
    std::atomic<bool> innerDone{false};
    std::thread second;

    std::thread first([&] {
        loop.Invoke([&] {
            order.push_back("outer starts");
            second = std::thread([&] {
                loop.Invoke([&] { order.push_back("inner"); });
                innerDone = true;
            });
            // The modal loop: process pending steps until the second caller is served.
            auto deadline = std::chrono::steady_clock::now() + kBound;
            while (!innerDone && std::chrono::steady_clock::now() < deadline)
                loop.ProcessPending(10ms);
            order.push_back("outer ends");
        });
    });
    std::future<void> firstDone = std::async(std::launch::async, [&] { first.join(); });
    auto deadline = std::chrono::steady_clock::now() + kBound;
    while (firstDone.wait_for(0s) != std::future_status::ready &&
           std::chrono::steady_clock::now() < deadline)
        loop.ProcessPending(10ms);
    if (firstDone.wait_for(0s) != std::future_status::ready) {
        ADD_FAILURE() << "the marshalled call never ran";
        std::abort();  // the blocked caller cannot be joined
    }
    second.join();
    EXPECT_EQ(order, (std::vector<std::string>{"outer starts", "inner", "outer ends"}));
}

TEST(EventLoop, ProcessPendingRunsOnlyTheStepsQueuedSoFar) {
    EventLoop loop;
    int ran = 0;
    loop.Post([&] {
        ++ran;
        loop.Post([&] { ++ran; });  // queued during the pass: left for the next one
    });
    EXPECT_EQ(loop.ProcessPending(), 1);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(loop.ProcessPending(), 1);
    EXPECT_EQ(ran, 2);
    EXPECT_EQ(loop.ProcessPending(0ms), 0);
}

}  // namespace
}  // namespace corvane::platform
