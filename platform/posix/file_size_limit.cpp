// The folder's file system by its type number: only FAT (vfat, msdos) has a limit that a join
// can meet.
#include "platform/file_size_limit.h"

#include <sys/resource.h>
#include <sys/vfs.h>

#include <cstdint>
#include <string>

namespace corvane::platform {

std::int64_t SystemLargestFileSize(const std::string& folder) {
    constexpr long kMsdosSuperMagic = 0x4d44;  // vfat and msdos alike (linux/magic.h)
    struct statfs fs {};
    if (folder.empty() || statfs(folder.c_str(), &fs) != 0) return -1;
    return static_cast<long>(fs.f_type) == kMsdosSuperMagic ? LargestFileSizeForType("vfat") : -1;
}

std::int64_t ProcessFileSizeLimit() {
    struct rlimit limit {};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return -1;
    return static_cast<std::int64_t>(limit.rlim_cur);
}

}  // namespace corvane::platform
