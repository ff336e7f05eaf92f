#pragma once
// The largest file a folder's file system holds. FAT keeps a file's size in 32 bits, so a join
// of 4 GiB or more cannot be written there at all; the others hold more than any join.
#include <cstdint>
#include <string>

#include "platform/platform_api.h"

namespace corvane::platform {

// FAT's largest file: 4 GiB - 1 bytes.
inline constexpr std::int64_t kFatLargestFile = 0xFFFFFFFFll;

// The largest file the file system holding `folder` (an existing folder) holds; -1 when there
// is no limit that matters or it cannot be told.
CORVANE_PLATFORM_API std::int64_t LargestFileSize(const std::string& folder);

// The largest file this process may write anywhere (a limit set for it, such as ulimit -f on
// POSIX); -1 when none is set (always on Windows).
CORVANE_PLATFORM_API std::int64_t ProcessFileSizeLimit();

// The test seam: while a probe is set, LargestFileSize asks it instead of the system.
using LargestFileSizeProbe = std::int64_t (*)(const std::string& folder);
CORVANE_PLATFORM_API void SetLargestFileSizeProbe(LargestFileSizeProbe probe);

// The largest file for a file system by its name as the system gives it (Windows'
// GetVolumeInformationW: "FAT", "FAT32", "exFAT", "NTFS"; Linux's mount types: "vfat",
// "msdos"); -1 for any other.
CORVANE_PLATFORM_API std::int64_t LargestFileSizeForType(const std::string& type);

}  // namespace corvane::platform
