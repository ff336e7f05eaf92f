/*
 * Runs a subclass's body on its own thread and hands steps from it to the UI thread.
 */
#include "platform/worker_thread.h"

#include <utility>

namespace corvane::platform {

WorkerThread::WorkerThread(UiDispatcher& ui) : ui_(ui) {}

WorkerThread::~WorkerThread() {
    Join();
}

void WorkerThread::Start() {
    if (thread_.joinable()) return;  // one body per worker
    finished_.store(false);
    thread_ = std::thread([this] {
        struct MarkFinished {
            std::atomic<bool>& flag;
            ~MarkFinished() { flag.store(true); }
        } mark{finished_};
        Execute();
    });
}

void WorkerThread::Join() {
    // A body that calls Join on its own worker passes through here, since a thread cannot join
    // itself.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void WorkerThread::Synchronize(std::function<void()> step) {
    ui_.Invoke(std::move(step));
}

}  // namespace corvane::platform
