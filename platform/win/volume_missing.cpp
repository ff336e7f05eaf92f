#include <windows.h>

#include <string>

#include "platform/drives.h"
#include "platform/wide_text.h"

namespace corvane::platform {

namespace {

bool Separator(char c) {
    return c == '\\' || c == '/';
}

// "X:\" for a drive path, "\\server\share\" for a share path, empty otherwise.
std::string RootOf(const std::string& path) {
    if (path.size() >= 3 && path[1] == ':' && Separator(path[2])) return path.substr(0, 2) + "\\";
    if (path.size() < 3 || !Separator(path[0]) || !Separator(path[1])) return std::string();
    const std::size_t server = path.find_first_of("\\/", 2);
    if (server == std::string::npos) return std::string();
    const std::size_t share = path.find_first_of("\\/", server + 1);
    return "\\\\" + path.substr(2, share == std::string::npos ? std::string::npos : share - 2) +
           "\\";
}

}  // namespace

bool VolumeMissing(const std::string& folder) {
    const std::string root = RootOf(folder);
    if (root.empty()) return false;
    // A drive letter in use but without a medium is there; its free space is unknown.
    if (root.size() == 3) {
        const UINT type = GetDriveTypeW(WideFromUtf8(root).c_str());
        return type == DRIVE_NO_ROOT_DIR || type == DRIVE_UNKNOWN;
    }
    const DWORD attributes = GetFileAttributesW(WideFromUtf8(root).c_str());
    return attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace corvane::platform
