// The folder's file system by the name its volume gives ("FAT32", "exFAT", "NTFS").
#include "platform/file_size_limit.h"

#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/wide_text.h"

namespace corvane::platform {

std::int64_t SystemLargestFileSize(const std::string& folder) {
    if (folder.empty()) return -1;
    const std::wstring wide = WideFromUtf8(folder);
    wchar_t root[MAX_PATH + 1] = {};
    if (!GetVolumePathNameW(wide.c_str(), root, MAX_PATH)) return -1;
    wchar_t type[MAX_PATH + 1] = {};
    if (!GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, nullptr, type, MAX_PATH))
        return -1;
    return LargestFileSizeForType(Utf8FromWide(type));
}

std::int64_t ProcessFileSizeLimit() {
    return -1;  // no such limit here
}

}  // namespace corvane::platform
