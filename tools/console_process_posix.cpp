#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

#include "tools/console_process.h"

namespace corvane::tools {

namespace {

std::atomic<int>* g_interrupts = nullptr;
static_assert(std::atomic<int>::is_always_lock_free);

// Only counts: the main thread acts on the count. SIGTERM and SIGHUP (a kill, a closed
// terminal) count as two Ctrl-C: the run stops at once and leaves the files in order.
extern "C" void OnInterrupt(int signal) {
    if (g_interrupts != nullptr) g_interrupts->fetch_add(signal == SIGINT ? 1 : 2);
}

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

void SetInterruptBlocked(bool blocked) {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kStopSignals) sigaddset(&set, signal);
    pthread_sigmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

}  // namespace

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

ConsoleSetup::ConsoleSetup() = default;
ConsoleSetup::~ConsoleSetup() = default;

bool StderrIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

int StderrColumns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    if (const char* columns = std::getenv("COLUMNS")) {
        const int n = std::atoi(columns);
        if (n > 0) return n;
    }
    return 80;
}

std::string ProgramFolder() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.parent_path().string();
}

std::string CurrentFolder() {
    std::error_code error;
    const std::filesystem::path cwd = std::filesystem::current_path(error);
    return error ? std::string() : cwd.string();
}

void CountInterrupts(std::atomic<int>& count) {
    g_interrupts = &count;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kStopSignals) sigaction(signal, &action, nullptr);
}

// The threads inherit the blocked signal, so it reaches the main thread only.
InterruptsHeldOff::InterruptsHeldOff() {
    SetInterruptBlocked(true);
}
InterruptsHeldOff::~InterruptsHeldOff() {
    SetInterruptBlocked(false);
}

}  // namespace corvane::tools
