#include "platform/window_messages.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace corvane::platform {
namespace {

struct Window {
    UiDispatcher* ui;
    WindowProc proc;
    // Held while the handler runs and while the window is unregistered, so that once
    // UnregisterWindow returns no handler is running or will run (a handler may unregister
    // its own window, hence recursive).
    std::recursive_mutex gate;
    bool alive = true;
};

struct Registry {
    std::mutex mutex;
    std::unordered_map<WindowHandle, std::shared_ptr<Window>> windows;
    WindowHandle lastHandle = 0;  // handles count up and are never reused
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

}  // namespace

WindowHandle RegisterWindow(UiDispatcher& ui, WindowProc proc) {
    auto window = std::make_shared<Window>();
    window->ui = &ui;
    window->proc = std::move(proc);
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    WindowHandle handle = ++registry.lastHandle;
    registry.windows.emplace(handle, std::move(window));
    return handle;
}

void UnregisterWindow(WindowHandle handle) {
    std::shared_ptr<Window> window;
    {
        Registry& registry = TheRegistry();
        std::lock_guard lock(registry.mutex);
        auto it = registry.windows.find(handle);
        if (it == registry.windows.end()) return;
        window = std::move(it->second);
        registry.windows.erase(it);
    }
    std::lock_guard gate(window->gate);
    window->alive = false;
}

bool PostWindowMessage(WindowHandle handle, std::uint32_t msg, std::uintptr_t wparam,
                       std::intptr_t lparam) {
    Registry& registry = TheRegistry();
    // The registry stays locked while posting, so a window's dispatcher cannot go away
    // between the look-up and the post once its owner unregisters first.
    std::lock_guard lock(registry.mutex);
    auto it = registry.windows.find(handle);
    if (it == registry.windows.end()) return false;
    std::shared_ptr<Window> window = it->second;
    window->ui->Post([window, msg, wparam, lparam] {
        std::lock_guard gate(window->gate);
        if (window->alive) window->proc(msg, wparam, lparam);
    });
    return true;
}

}  // namespace corvane::platform
