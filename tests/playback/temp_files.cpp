/*
 * Gives a test a folder of its own, made in the constructor and removed with its contents in the
 * destructor, and changes the length of files by path. Names come in and go out as UTF-8 and are
 * filesystem paths in between. The two resizing functions have one body per platform: on Windows
 * both go through SetLength, elsewhere both end in truncate.
 */
#include "temp_files.h"

#include "platform/utf8_path.h"

#if defined(_WIN32)
#include <windows.h>
#include <winioctl.h>

#include "platform/wide_text.h"
#else
#include <unistd.h>
#endif

#include <cstdlib>
#include <fstream>
#include <random>

namespace corvane::playback::testing {

using platform::PathFromUtf8;
using platform::Utf8FromPath;

TempDir::TempDir() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path candidate =
            std::filesystem::temp_directory_path() / ("playback-" + std::to_string(random()));
        // create_directory returns false for a folder that already exists, so a taken name costs
        // one attempt and the folder kept is one this object made itself.
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    // Reached after 100 taken names. Going on with an empty path_ would make Path give names
    // relative to the current directory.
    std::abort();
}

TempDir::~TempDir() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Path(const std::string& name) const {
    return Utf8FromPath(path_ / PathFromUtf8(name));
}

std::string TempDir::Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    std::filesystem::path file = path_ / PathFromUtf8(name);
    // The stream is a temporary, closed at the end of this statement, so the bytes are flushed
    // before the path is returned.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return Utf8FromPath(file);
}

std::string TempDir::MakeFolder(const std::string& name) const {
    std::filesystem::create_directory(path_ / PathFromUtf8(name));
    return Path(name);
}

#if defined(_WIN32)
namespace {
// Sets the length through a handle that shares everything, as the library's own does, so
// that neither stands in the other's way.
bool SetLength(const std::string& path, std::uint64_t size, bool sparse) {
    HANDLE file = CreateFileW(platform::WideFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD ignored = 0;
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(size);
    // The sparse mark comes before the new end: set afterwards, it would not undo room already
    // given to the grown part.
    bool ok = (!sparse || DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored,
                                          nullptr)) &&
              SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    // CloseHandle stands first so that the handle is closed even when a step above failed.
    return CloseHandle(file) && ok;
}
}  // namespace

bool ResizeFile(const std::string& path, std::uint64_t size) {
    return SetLength(path, size, false);
}

bool GrowSparse(const std::string& path, std::uint64_t size) {
    return SetLength(path, size, true);
}
#else
bool ResizeFile(const std::string& path, std::uint64_t size) {
    return ::truncate(path.c_str(), static_cast<off_t>(size)) == 0;
}

// Growing a file with truncate leaves a hole; a file system that cannot hold a file of that
// size refuses it.
bool GrowSparse(const std::string& path, std::uint64_t size) {
    return ResizeFile(path, size);
}
#endif

}  // namespace corvane::playback::testing
