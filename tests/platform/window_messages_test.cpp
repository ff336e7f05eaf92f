#include "platform/window_messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/event_loop.h"

namespace corvane::platform {
namespace {

using namespace std::chrono_literals;

struct Message {
    std::uint32_t msg;
    std::uintptr_t wparam;
    std::intptr_t lparam;
    bool onUiThread;
};

TEST(ThreadedWindowMessages, AMessagePostedFromAnotherThreadIsHandledOnTheUiThread) {
    EventLoopThread ui;
    std::vector<Message> got;  // touched on the UI thread only
    WindowHandle window =
        RegisterWindow(ui.Loop(), [&](std::uint32_t m, std::uintptr_t w, std::intptr_t l) {
            got.push_back({m, w, l, ui.Loop().IsUiThread()});
        });
    ASSERT_NE(window, 0u);

    bool posted = false;
    std::thread library([&] { posted = PostWindowMessage(window, kWmUser + 0x22, 7, -3); });
    library.join();
    std::vector<Message> seen;
    ui.Loop().Invoke([&] { seen = got; });  // runs after the posted message
    UnregisterWindow(window);

    EXPECT_TRUE(posted);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].msg, 0x0422u);
    EXPECT_EQ(seen[0].wparam, 7u);
    EXPECT_EQ(seen[0].lparam, -3);
    EXPECT_TRUE(seen[0].onUiThread);
}

// The test's thread is the UI thread here, so what is queued stays queued until it says so.
TEST(WindowMessages, MessagesToAGoneWindowAreDroppedAlsoWhenAlreadyQueued) {
    EventLoop loop;
    int handled = 0;
    WindowHandle window =
        RegisterWindow(loop, [&](std::uint32_t, std::uintptr_t, std::intptr_t) { ++handled; });
    EXPECT_TRUE(PostWindowMessage(window, kWmUser, 0, 0));  // queued, not yet handled
    UnregisterWindow(window);
    EXPECT_EQ(loop.ProcessPending(), 1);
    EXPECT_EQ(handled, 0);

    EXPECT_FALSE(PostWindowMessage(window, kWmUser, 0, 0));         // gone
    EXPECT_FALSE(PostWindowMessage(0, kWmUser, 0, 0));              // names no window
    EXPECT_FALSE(PostWindowMessage(window + 1000, kWmUser, 0, 0));  // never registered
    UnregisterWindow(window);                                       // twice is harmless
    EXPECT_EQ(loop.ProcessPending(), 0);
}

TEST(WindowMessages, HandlesAreNeverReused) {
    EventLoop loop;
    WindowHandle first = RegisterWindow(loop, [](std::uint32_t, std::uintptr_t, std::intptr_t) {});
    UnregisterWindow(first);
    WindowHandle second = RegisterWindow(loop, [](std::uint32_t, std::uintptr_t, std::intptr_t) {});
    EXPECT_NE(second, first);
    EXPECT_FALSE(PostWindowMessage(first, kWmUser, 0, 0));
    UnregisterWindow(second);
}

// A library thread keeps posting while the window goes away: every message is either handled
// before UnregisterWindow returns or dropped, and none is handled after.
TEST(ThreadedWindowMessages, UnregisterWhilePostingFromAnotherThread) {
    EventLoopThread ui;
    std::atomic<bool> gone{false};
    std::atomic<int> lateHandled{0};
    WindowHandle window =
        RegisterWindow(ui.Loop(), [&](std::uint32_t, std::uintptr_t, std::intptr_t) {
            if (gone) ++lateHandled;
        });
    std::atomic<bool> stop{false};
    std::atomic<int> refused{0};
    std::thread library([&] {
        while (!stop) {
            if (!PostWindowMessage(window, kWmUser, 0, 0)) ++refused;
            std::this_thread::yield();
        }
    });
    ui.Loop().Invoke([] {});  // let some messages through first
    UnregisterWindow(window);
    gone = true;
    // Wait (bounded) until the poster has seen the window gone, then drain the queue.
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (refused == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    stop = true;
    library.join();
    ui.Loop().Invoke([] {});
    EXPECT_GT(refused.load(), 0);
    EXPECT_EQ(lateHandled.load(), 0);
}

}  // namespace
}  // namespace corvane::platform
