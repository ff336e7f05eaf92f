#include "engine/headless_host.h"

#include <utility>

namespace corvane::engine {

HeadlessHost::HeadlessHost(RunRequest request) : request_(std::move(request)) {
    for (const ListEntry& entry : request_.entries) total_ += FileSize64(entry.path);
    handle_ = platform::RegisterWindow(
        loop_.Loop(), [this](std::uint32_t msg, std::uintptr_t, std::intptr_t lparam) {
            if (msg == WM_FILE_END) fileEnded_.Set(lparam);
        });
}

HeadlessHost::~HeadlessHost() {
    // The worker waits in calls that the loop runs: it ends before the loop goes.
    if (worker_) {
        if (!worker_->Finished()) worker_->RequestStop();
        worker_->Join();
    }
    platform::UnregisterWindow(handle_);
}

std::shared_ptr<TWriteFileThread> HeadlessHost::Start(platform::Sleeper& sleeper) {
    if (worker_) return worker_;
    // Held before it starts, so Stop from any thread the run starts reaches it.
    worker_ = std::make_shared<TWriteFileThread>(*this, sleeper);
    worker_->Start();
    return worker_;
}

std::optional<RunOutcome> HeadlessHost::WaitFinished(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    done_.wait_for(lock, bound, [&] { return outcome_.has_value(); });
    return outcome_;
}

void HeadlessHost::Stop() {
    if (worker_) worker_->RequestStop();
}

void HeadlessHost::EnterRunningState(std::int32_t progressMax) {
    progressMax_.store(progressMax);
    OnRunningState();
}

void HeadlessHost::StepProgress() {
    OnStep();
}

void HeadlessHost::FinishRun(const RunOutcome& outcome) {
    std::lock_guard lock(mutex_);
    outcome_ = outcome;
    done_.notify_all();
}

}  // namespace corvane::engine
