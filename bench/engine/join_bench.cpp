// corvane-join-bench: joins recordings through the real merge worker and playback library,
// with a headless window (a plain event loop as the UI thread), and prints what it took.
//
//   corvane-join-bench [--pause-ms N] FOLDER NAME RECORDING...
//
// --pause-ms N sleeps N ms wherever the worker pauses 50 ms, to show what the frame path
// does apart from the specified waiting; the pauses are still counted.
// Prints one line: seconds, bytes written, plain pauses (each its full length), pauses of the
// wait for the end message (cut short when it arrives), peak resident memory in KiB, status.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "engine/run_host.h"
#include "engine/shared_state.h"
#include "engine/write_file_thread.h"
#include "platform/event_loop.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/sleeper.h"
#include "platform/window_messages.h"

namespace {

using namespace corvane;

class HeadlessHost final : public engine::RunHost {
  public:
    HeadlessHost(std::string folder, std::string name, std::vector<engine::ListEntry> entries)
        : folder_(std::move(folder)), name_(std::move(name)), entries_(std::move(entries)) {
        handle_ = platform::RegisterWindow(
            loop_.Loop(), [](std::uint32_t msg, std::uintptr_t, std::intptr_t lparam) {
                if (msg == engine::WM_FILE_END) engine::OnFileEnd(lparam);
            });
    }
    ~HeadlessHost() override { platform::UnregisterWindow(handle_); }

    platform::UiDispatcher& Ui() override { return loop_.Loop(); }
    void EnterRunningState(std::int32_t) override {}
    void StepProgress() override { ++steps_; }
    void FinishRun(const engine::RunOutcome& outcome) override {
        std::lock_guard lock(mutex_);
        outcome_ = outcome;
        done_ = true;
        wake_.notify_all();
    }
    std::vector<engine::ListEntry> ListEntries() const override { return entries_; }
    std::string FolderText() const override { return folder_; }
    std::string NameText() const override { return name_; }
    platform::WindowHandle NativeHandle() const override { return handle_; }

    engine::RunOutcome Wait() {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return done_; });
        return outcome_;
    }

  private:
    platform::EventLoopThread loop_;
    platform::WindowHandle handle_ = 0;
    std::string folder_, name_;
    std::vector<engine::ListEntry> entries_;
    long steps_ = 0;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    engine::RunOutcome outcome_;
};

// The real pauses, counted so the report can say how much of the time they took.
class CountingRealSleeper final : public platform::Sleeper {
  public:
    explicit CountingRealSleeper(int pauseMs) : pauseMs_(pauseMs) {}
    void SleepMs(int ms) override {
        ++pauses;
        platform::SystemSleeper().SleepMs(pauseMs_ >= 0 ? pauseMs_ : ms);
    }
    void SleepMsUnless(int ms, const platform::WakeFlag& flag) override {
        ++waits;
        platform::SystemSleeper().SleepMsUnless(pauseMs_ >= 0 ? pauseMs_ : ms, flag);
    }
    std::atomic<long> pauses{0};
    std::atomic<long> waits{0};

  private:
    int pauseMs_;
};

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    int pauseMs = -1;
    if (argc > 2 && std::string(argv[1]) == "--pause-ms") {
        pauseMs = std::atoi(argv[2]);
        first = 3;
    }
    if (argc - first < 3) {
        std::fprintf(stderr, "usage: %s [--pause-ms N] FOLDER NAME RECORDING...\n", argv[0]);
        return 2;
    }
    std::vector<engine::ListEntry> entries;
    for (int i = first + 2; i < argc; ++i) {
        entries.push_back({platform::NamePart(argv[i]), argv[i]});
        engine::TotalSize += platform::QueryFileSize(argv[i]);
    }
    engine::CreateRunList();
    HeadlessHost host(argv[first], argv[first + 1], entries);
    CountingRealSleeper sleeper(pauseMs);

    const auto start = std::chrono::steady_clock::now();
    auto worker = engine::StartRun(host, sleeper);
    const engine::RunOutcome outcome = host.Wait();
    worker->Join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    engine::SetCurrentWorker(nullptr);
    worker.reset();

    for (const engine::RecordingIssue& issue : outcome.issues) {
        std::fprintf(stderr, "left out or cut short: %s (problem %d)\n", issue.path.c_str(),
                     static_cast<int>(issue.problem));
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const bool ok = outcome.status == engine::RunStatus::Complete;
    std::printf("%.3f %lld %ld %ld %ld %s\n", seconds,
                static_cast<long long>(platform::QueryFileSize(outcome.destPath)),
                sleeper.pauses.load(), sleeper.waits.load(), usage.ru_maxrss,
                ok ? "complete" : "NOT-COMPLETE");
    return ok ? 0 : 1;
}
