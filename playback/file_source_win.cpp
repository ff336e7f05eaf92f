#include <windows.h>

#include <algorithm>

#include "platform/file_faults.h"
#include "platform/wide_text.h"
#include "platform/win/device_path.h"
#include "playback/file_source.h"

namespace corvane::playback {

namespace {
// One ReadFile moves at most a DWORD's worth; the reader asks for far less anyway.
constexpr std::size_t kMaxReadBytes = std::size_t{1} << 30;
}  // namespace

std::unique_ptr<FileSource> FileSource::Open(const std::string& path, OpenFailure* failure) {
    OpenFailure ignored;
    OpenFailure& why = failure != nullptr ? *failure : ignored;
    why = OpenFailure{};
    if (path.empty()) {
        why.systemError = ERROR_PATH_NOT_FOUND;
        return nullptr;
    }
    const std::wstring wide = platform::WidePath(path);
    if (platform::IsDevicePath(wide)) {
        why.notRegular = true;
        return nullptr;
    }
    // Shared for writing and deleting: a recording still being copied, or moved away, stays
    // readable, and the reader does not stand in the copier's way.
    HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // A file another program holds without sharing reading, or one the user may not read;
        // a folder does not open this way at all, and is no regular file rather than a refusal.
        why.systemError = static_cast<int>(::GetLastError());
        const DWORD attributes = ::GetFileAttributesW(wide.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            why.systemError = 0;
            why.notRegular = true;
        }
        return nullptr;
    }
    // What the path's text did not show to be a device (a folder does not even open without
    // backup semantics) is refused here: only a file on a disk is read.
    BY_HANDLE_FILE_INFORMATION about{};
    LARGE_INTEGER size{};
    if (::GetFileType(file) != FILE_TYPE_DISK) {
        why.notRegular = true;
        ::CloseHandle(file);
        return nullptr;
    }
    if (!::GetFileInformationByHandle(file, &about) || !::GetFileSizeEx(file, &size) ||
        size.QuadPart < 0) {
        why.systemError = static_cast<int>(::GetLastError());
        ::CloseHandle(file);
        return nullptr;
    }
    if ((about.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        why.notRegular = true;
        ::CloseHandle(file);
        return nullptr;
    }
    return std::unique_ptr<FileSource>(
        new FileSource(file, static_cast<std::uint64_t>(size.QuadPart)));
}

FileSource::~FileSource() {
    ::CloseHandle(file_);
}

long FileSource::Read(std::uint64_t offset, std::uint8_t* dst, std::size_t n) {
    // The program's test seam: the process's reads can be made to fail, the library's too.
    if (const int faulted = platform::NextFileFaultError(platform::FileCall::Read))
        return Failed(faulted);
    // The offset travels with the call, as pread's does; the handle's own position is unused.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (!::ReadFile(file_, dst, static_cast<DWORD>(std::min(n, kMaxReadBytes)), &got, &at)) {
        const DWORD error = ::GetLastError();
        return error == ERROR_HANDLE_EOF ? 0 : Failed(static_cast<int>(error));
    }
    return static_cast<long>(got);
}

}  // namespace corvane::playback
