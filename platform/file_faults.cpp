/*
 * Counts the file calls of one chosen kind and tells the caller which of them should fail. A plan
 * is spread over atomics with no lock, so calls may come from any thread; setting a plan restarts
 * the count. The count and the fault are decided in one place, and the error-code form only
 * translates that answer, so each question asked uses up one call number.
 */
#include "platform/file_faults.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace corvane::platform {
namespace {

// Off is one relaxed load per call: the seam costs nothing when no test uses it.
std::atomic<bool> g_active{false};
std::atomic<std::uint64_t> g_calls{0};
std::atomic<int> g_fault{0};
std::atomic<std::uint64_t> g_at{0};
std::atomic<bool> g_sticky{false};
std::atomic<int> g_calls_kind{0};

}  // namespace

void SetFileFaultPlan(const FileFaultPlan& plan) {
    g_active.store(false);
    g_calls.store(0);
    g_fault.store(static_cast<int>(plan.fault));
    g_at.store(plan.at);
    g_sticky.store(plan.sticky);
    g_calls_kind.store(static_cast<int>(plan.calls));
    // A plan with no fault but a nonzero position still counts, which lets a dry run learn how
    // many calls there are.
    g_active.store(plan.fault != FileFault::None || plan.at != 0);
}

std::uint64_t FileFaultCalls() {
    return g_calls.load();
}

FileFault NextFileFault(FileCall kind) {
    if (!g_active.load(std::memory_order_relaxed)) return FileFault::None;
    // The other kind is passed over before the count, so it does not shift the numbering.
    if (static_cast<int>(kind) != g_calls_kind.load()) return FileFault::None;
    const std::uint64_t call = g_calls.fetch_add(1) + 1;
    const std::uint64_t at = g_at.load();
    // With at = 3, calls 1 and 2 pass, call 3 meets the fault, and call 4 does so only when the
    // plan is sticky.
    if (at == 0 || call < at || (call > at && !g_sticky.load())) return FileFault::None;
    const auto fault = static_cast<FileFault>(g_fault.load());
    if (fault == FileFault::EndProcess) std::_Exit(kFileFaultExitStatus);
    return fault;
}

int NextFileFaultError(FileCall call) {
    switch (NextFileFault(call)) {
#if defined(_WIN32)
        case FileFault::IoError:
            return call == FileCall::Read ? ERROR_READ_FAULT : ERROR_WRITE_FAULT;
        case FileFault::NoSpace:
            return ERROR_DISK_FULL;
        case FileFault::TooLarge:
            return ERROR_FILE_TOO_LARGE;
#else
        case FileFault::IoError:
            return EIO;
        case FileFault::NoSpace:
            return ENOSPC;
        case FileFault::TooLarge:
            return EFBIG;
#endif
        default:
            return 0;
    }
}

}  // namespace corvane::platform
