/*
 * Answers how large a file may grow, from a probe when one is set and otherwise from the system.
 */
#include "platform/file_size_limit.h"

#include <atomic>

namespace corvane::platform {

// The system's answer, from posix/ or win/.
std::int64_t SystemLargestFileSize(const std::string& folder);

namespace {

std::atomic<LargestFileSizeProbe> g_probe{nullptr};

}  // namespace

void SetLargestFileSizeProbe(LargestFileSizeProbe probe) {
    g_probe.store(probe);
}

std::int64_t LargestFileSize(const std::string& folder) {
    // Loaded once, so the pointer tested is the pointer called.
    if (const LargestFileSizeProbe probe = g_probe.load()) return probe(folder);
    return SystemLargestFileSize(folder);
}

std::int64_t LargestFileSizeForType(const std::string& type) {
    // Names match whole and by case: "exFAT" matches none and gives -1.
    for (const char* fat : {"FAT", "FAT12", "FAT16", "FAT32", "vfat", "msdos"})
        if (type == fat) return kFatLargestFile;
    return -1;
}

}  // namespace corvane::platform
