// corvane-join-bench: joins recordings through the real merge worker and playback library,
// with the engine's headless host (a plain event loop as the UI thread), and prints what it
// took.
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
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/headless_host.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/sleeper.h"

namespace {

using namespace corvane;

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
    for (int i = first + 2; i < argc; ++i)
        entries.push_back({platform::NamePart(argv[i]), argv[i]});
    engine::HeadlessHost host({entries, argv[first], argv[first + 1]});
    CountingRealSleeper sleeper(pauseMs);

    const auto start = std::chrono::steady_clock::now();
    auto worker = host.Start(sleeper);
    const engine::RunOutcome outcome = *host.WaitFinished(std::chrono::hours(24));
    worker->Join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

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
