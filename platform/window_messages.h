#pragma once
// Window handles and posted messages: how library threads reach a window's UI thread.
#include <cstdint>
#include <functional>

#include "platform/platform_api.h"
#include "platform/ui_dispatcher.h"

namespace corvane::platform {

using WindowHandle = std::uintptr_t;  // 0 names no window
using WindowProc =
    std::function<void(std::uint32_t msg, std::uintptr_t wparam, std::intptr_t lparam)>;

constexpr std::uint32_t kWmUser = 0x0400;  // first message number free for programs

// Registers a window whose messages are handled by `proc` on `ui`'s thread. Never returns 0.
CORVANE_PLATFORM_API WindowHandle RegisterWindow(UiDispatcher& ui, WindowProc proc);
// After this returns, no message for `handle` is handled any more, also ones already queued.
CORVANE_PLATFORM_API void UnregisterWindow(WindowHandle handle);
// Queues a message for the window and returns at once, from any thread. A handle that is
// unknown or gone drops the message and gives false.
CORVANE_PLATFORM_API bool PostWindowMessage(WindowHandle handle, std::uint32_t msg,
                                            std::uintptr_t wparam, std::intptr_t lparam);

}  // namespace corvane::platform
