// File routines over Windows file handles. Paths arrive as UTF-8 and reach the system as
// UTF-16; the handle is the HANDLE value itself (always > 0 for a real file), sharing is the
// system's own share mode, and a failed call gives its error code with its result.
#include "platform/file_io.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_faults.h"
#include "platform/wide_text.h"
#include "platform/win/device_path.h"

namespace corvane::platform {
namespace {

// `result` with the error that made it.
template <typename T>
FileResult<T> Failed(T result, DWORD error = GetLastError()) {
    return {result, static_cast<int>(error != 0 ? error : ERROR_GEN_FAILURE)};
}

FileStatus Succeeded() {
    return {true, 0};
}

// The test seam's answer for this call: the error it is to fail with, 0 for none.
DWORD Faulted(FileCall call = FileCall::Change) {
    return static_cast<DWORD>(NextFileFaultError(call));
}

bool ToHandle(FileHandle h, HANDLE& handle) {
    if (!IsValid(h)) return false;
    handle = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(h));
    return true;
}

FileHandle FromHandle(HANDLE handle) {
    const auto value = static_cast<FileHandle>(reinterpret_cast<std::intptr_t>(handle));
    return value > 0 ? value : kInvalidFile;
}

FileResult<FileHandle> HandleOf(const FileResult<HANDLE>& opened) {
    if (opened.value == INVALID_HANDLE_VALUE)
        return {kInvalidFile, opened.error != 0 ? opened.error : ERROR_GEN_FAILURE};
    return {FromHandle(opened.value), 0};
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Keeps the handle only for a regular file on a disk: a device (NUL, CON, a serial port), a
// pipe or a folder is closed again and refused. Opening any of those does not wait, so the
// check after CreateFileW cannot block.
FileResult<HANDLE> KeepRegular(HANDLE handle) {
    if (handle == INVALID_HANDLE_VALUE) return Failed(INVALID_HANDLE_VALUE);
    DWORD error = ERROR_NOT_SUPPORTED;
    if (GetFileType(handle) == FILE_TYPE_DISK) {
        BY_HANDLE_FILE_INFORMATION info;
        if (!GetFileInformationByHandle(handle, &info)) {
            error = GetLastError();
        } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            error = ERROR_ACCESS_DENIED;  // what the system says when a folder is opened
        } else {
            return {handle, 0};
        }
    }
    CloseHandle(handle);
    return Failed(INVALID_HANDLE_VALUE, error);
}

FileResult<HANDLE> OpenRegular(const std::string& path, DWORD access, DWORD share,
                               DWORD disposition, DWORD flags = 0) {
    if (path.empty()) return Failed(INVALID_HANDLE_VALUE, ERROR_PATH_NOT_FOUND);
    const std::wstring wide = WidePath(path);
    // A device name is refused before it is opened: opening a pipe would take one of its
    // instances from the program serving it.
    if (IsDevicePath(wide)) return Failed(INVALID_HANDLE_VALUE, ERROR_NOT_SUPPORTED);
    return KeepRegular(CreateFileW(wide.c_str(), access, share, nullptr, disposition,
                                   FILE_ATTRIBUTE_NORMAL | flags, nullptr));
}

bool AccessOf(unsigned mode, DWORD& access) {
    switch (mode & 0x0F) {
        case kOpenRead:
            access = GENERIC_READ;
            return true;
        case kOpenWrite:
            access = GENERIC_WRITE;
            return true;
        case kOpenReadWrite:
            access = GENERIC_READ | GENERIC_WRITE;
            return true;
        default:
            return false;
    }
}

bool ShareOf(unsigned mode, DWORD& share) {
    switch (mode & 0xF0) {
        case kShareExclusive:
            share = 0;
            return true;
        case kShareDenyWrite:
            share = FILE_SHARE_READ;
            return true;
        case kShareDenyRead:
            share = FILE_SHARE_WRITE;
            return true;
        case 0:  // no sharing named: nothing is denied
        case kShareDenyNone:
            share = kShareAll;
            return true;
        default:
            return false;
    }
}

bool Attributes(const std::string& path, WIN32_FILE_ATTRIBUTE_DATA& data) {
    return !path.empty() &&
           GetFileAttributesExW(WidePath(path).c_str(), GetFileExInfoStandard, &data);
}

}  // namespace

FileResult<FileHandle> FileCreate(const std::string& path, unsigned mode) {
    DWORD share;
    if (!ShareOf(mode, share)) return Failed(kInvalidFile, ERROR_INVALID_PARAMETER);
    return HandleOf(OpenRegular(path, GENERIC_READ | GENERIC_WRITE, share, CREATE_ALWAYS));
}

FileResult<FileHandle> FileOpen(const std::string& path, unsigned mode) {
    DWORD access, share;
    if (!AccessOf(mode, access) || !ShareOf(mode, share))
        return Failed(kInvalidFile, ERROR_INVALID_PARAMETER);
    return HandleOf(OpenRegular(path, access, share, OPEN_EXISTING));
}

FileResult<FileHandle> FileCreateLocked(const std::string& path, bool& busy, bool empty) {
    busy = false;
    // The share mode is the lock: while this handle lives the file may be read (the run reads
    // back what it wrote) but no one else may write, rename or delete it. DELETE access lets
    // the holder rename it through this handle. A final link is opened as itself, and then
    // refused below, so the lock never lands on the file a link points to.
    const FileResult<HANDLE> opened =
        OpenRegular(path, GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, OPEN_ALWAYS,
                    FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE handle = opened.value;
    if (handle == INVALID_HANDLE_VALUE) {
        busy = opened.error == ERROR_SHARING_VIOLATION || opened.error == ERROR_LOCK_VIOLATION;
        return {kInvalidFile, opened.error};
    }
    BY_HANDLE_FILE_INFORMATION info;
    DWORD error = ERROR_CANT_ACCESS_FILE;
    if (GetFileInformationByHandle(handle, &info) &&
        !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        // Emptied only now that it is held, so a refused caller changed nothing.
        LARGE_INTEGER start{};
        if (SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) &&
            (!empty || SetEndOfFile(handle)))
            return {FromHandle(handle), 0};
        error = GetLastError();
    }
    CloseHandle(handle);
    return Failed(kInvalidFile, error);
}

bool FileLockHeld(const std::string& path) {
    if (path.empty()) return false;
    const std::wstring wide = WidePath(path);
    if (IsDevicePath(wide)) return false;
    // The lock is an open for writing that shares reading only: an open that will not share
    // writing meets it with a sharing violation. Nothing is created (OPEN_EXISTING).
    HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
    }
    CloseHandle(handle);
    return false;
}

FileResult<FileHandle> FileReopenLocked(FileHandle lock, const std::string& /*path*/,
                                        unsigned mode) {
    // A second open for writing would meet the lock's share mode (ReOpenFile too), so the new
    // handle is a duplicate of the lock: it shares the lock's file offset, which starts again
    // at 0 here.
    HANDLE held;
    if (!ToHandle(lock, held)) return Failed(kInvalidFile, ERROR_INVALID_HANDLE);
    DWORD access;
    if (!AccessOf(mode, access)) return Failed(kInvalidFile, ERROR_INVALID_PARAMETER);
    DWORD rights = 0;
    if (access & GENERIC_READ) rights |= FILE_GENERIC_READ;
    if (access & GENERIC_WRITE) rights |= FILE_GENERIC_WRITE;
    HANDLE process = GetCurrentProcess();
    HANDLE copy = nullptr;
    if (!DuplicateHandle(process, held, process, &copy, rights, FALSE, 0))
        return Failed(kInvalidFile);
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(copy, start, nullptr, FILE_BEGIN)) {
        const DWORD error = GetLastError();
        CloseHandle(copy);
        return Failed(kInvalidFile, error);
    }
    return {FromHandle(copy), 0};
}

namespace {

// The volume and file index of an open file.
bool HandleIdentity(HANDLE handle, DWORD& volume, std::uint64_t& index) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) return false;
    volume = info.dwVolumeSerialNumber;
    index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

}  // namespace

bool FileHeldUnder(FileHandle lock, const std::string& path) {
    HANDLE held;
    if (!ToHandle(lock, held) || path.empty()) return false;
    const std::wstring wide = WidePath(path);
    if (IsDevicePath(wide)) return false;
    // No access asked: a look at the name's file that the lock's share mode lets through.
    HANDLE named = CreateFileW(wide.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (named == INVALID_HANDLE_VALUE) return false;
    DWORD volumeA = 0, volumeB = 0;
    std::uint64_t indexA = 0, indexB = 0;
    const bool same = HandleIdentity(held, volumeA, indexA) &&
                      HandleIdentity(named, volumeB, indexB) && volumeA == volumeB &&
                      indexA == indexB;
    CloseHandle(named);
    return same;
}

std::string HeldFileName(FileHandle /*held*/, const std::string& path) {
    return path;  // no name of a handle's own here
}

std::string HeldFilePath(FileHandle held) {
    HANDLE handle;
    if (!ToHandle(held, handle)) return std::string();
    std::wstring wide(32768, L'\0');
    const DWORD n = GetFinalPathNameByHandleW(handle, wide.data(), static_cast<DWORD>(wide.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0 || n >= wide.size()) return std::string();
    wide.resize(n);
    // The long-path form the system gives: "\\?\C:\x" or "\\?\UNC\server\share\x".
    if (wide.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        wide = L"\\\\" + wide.substr(8);
    } else if (wide.rfind(L"\\\\?\\", 0) == 0) {
        wide = wide.substr(4);
    }
    const std::string path = Utf8FromWide(wide);
    return FileHeldUnder(held, path) ? path : std::string();
}

FileResult<std::int32_t> FileRead(FileHandle h, void* buffer, std::int32_t count) {
    HANDLE handle;
    if (!ToHandle(h, handle)) return Failed(-1, ERROR_INVALID_HANDLE);
    if (count < 0 || (buffer == nullptr && count > 0)) return Failed(-1, ERROR_INVALID_PARAMETER);
    if (const DWORD error = Faulted(FileCall::Read)) return Failed(-1, error);
    auto* bytes = static_cast<char*>(buffer);
    std::int32_t total = 0;
    while (total < count) {
        DWORD done = 0;
        if (!ReadFile(handle, bytes + total, static_cast<DWORD>(count - total), &done, nullptr))
            return Failed(total > 0 ? total : -1);
        if (done == 0) break;  // the end of the file
        total += static_cast<std::int32_t>(done);
    }
    return {total, 0};
}

FileResult<std::int32_t> FileWrite(FileHandle h, const void* buffer, std::int32_t count) {
    HANDLE handle;
    if (!ToHandle(h, handle)) return Failed(-1, ERROR_INVALID_HANDLE);
    if (count < 0 || (buffer == nullptr && count > 0)) return Failed(-1, ERROR_INVALID_PARAMETER);
    if (const DWORD error = Faulted()) return Failed(-1, error);
    const auto* bytes = static_cast<const char*>(buffer);
    std::int32_t total = 0;
    while (total < count) {
        DWORD done = 0;
        if (!WriteFile(handle, bytes + total, static_cast<DWORD>(count - total), &done, nullptr))
            return Failed(total > 0 ? total : -1);
        if (done == 0) break;
        total += static_cast<std::int32_t>(done);
    }
    return {total, 0};
}

FileResult<std::int64_t> FileSeek(FileHandle h, std::int64_t offset, SeekOrigin origin) {
    HANDLE handle;
    if (!ToHandle(h, handle)) return Failed(std::int64_t{-1}, ERROR_INVALID_HANDLE);
    DWORD method;
    switch (origin) {
        case kSeekBegin:
            method = FILE_BEGIN;
            break;
        case kSeekCurrent:
            method = FILE_CURRENT;
            break;
        case kSeekEnd:
            method = FILE_END;
            break;
        default:
            return Failed(std::int64_t{-1}, ERROR_INVALID_PARAMETER);
    }
    LARGE_INTEGER distance, result;
    distance.QuadPart = offset;
    if (!SetFilePointerEx(handle, distance, &result, method)) return Failed(std::int64_t{-1});
    return {result.QuadPart, 0};
}

FileStatus FileClose(FileHandle h) {
    HANDLE handle;
    if (!ToHandle(h, handle)) return Failed(false, ERROR_INVALID_HANDLE);
    const DWORD faulted = Faulted();
    if (!CloseHandle(handle)) return Failed(false);
    return faulted != 0 ? Failed(false, faulted) : Succeeded();
}

FileStatus FileFlush(FileHandle h) {
    HANDLE handle;
    if (!ToHandle(h, handle)) return Failed(false, ERROR_INVALID_HANDLE);
    if (const DWORD error = Faulted()) return Failed(false, error);
    return FlushFileBuffers(handle) ? Succeeded() : Failed(false);
}

bool IsFileTooLarge(int code) {
    return code == ERROR_FILE_TOO_LARGE;
}

void TreatFileSizeLimitAsError() {}

std::string SystemErrorText(int code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0 || text == nullptr) return "error " + std::to_string(code);
    std::wstring message(text, length);
    LocalFree(text);
    // The system's texts end in a line break.
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' ||
                                message.back() == L' ' || message.back() == L'\t'))
        message.pop_back();
    return Utf8FromWide(message);
}

FileStatus FileRename(const std::string& from, const std::string& to) {
    if (from.empty() || to.empty()) return Failed(false, ERROR_PATH_NOT_FOUND);
    if (const DWORD error = Faulted()) return Failed(false, error);
    return MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? Succeeded()
               : Failed(false);
}

FileStatus FileRenameLocked(FileHandle lock, const std::string& from, const std::string& to,
                            bool replace) {
    HANDLE held;
    if (!ToHandle(lock, held)) return Failed(false, ERROR_INVALID_HANDLE);
    if (from.empty() || to.empty()) return Failed(false, ERROR_PATH_NOT_FOUND);
    if (const DWORD error = Faulted()) return Failed(false, error);
    // Renamed through the held handle: a rename by name would be refused by the lock itself.
    const std::wstring name = WidePath(to);
    const std::size_t bytes = sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t);
    std::vector<unsigned char> buffer(bytes, 0);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = replace ? TRUE : FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
    std::copy(name.begin(), name.end(), info->FileName);
    if (!SetFileInformationByHandle(held, FileRenameInfo, info, static_cast<DWORD>(bytes)))
        return Failed(false);
    // A rename through the handle has no write-through flag: flushing the held file makes
    // its new name durable with its data (the file system writes the metadata out with it).
    return FlushFileBuffers(held) ? Succeeded() : Failed(false);
}

FileStatus FileDelete(const std::string& path) {
    if (path.empty()) return Failed(false, ERROR_PATH_NOT_FOUND);
    if (const DWORD error = Faulted()) return Failed(false, error);
    return DeleteFileW(WidePath(path).c_str()) ? Succeeded() : Failed(false);
}

FileStatus FlushFolder(const std::string& path) {
    // A folder cannot be flushed on Windows, and need not be: FileRename moves with
    // MOVEFILE_WRITE_THROUGH, and FileRenameLocked flushes the held file after the rename.
    if (const DWORD error = Faulted()) return Failed(false, error);
    return DirectoryExists(path) ? Succeeded() : Failed(false, ERROR_PATH_NOT_FOUND);
}

bool FileExists(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    return Attributes(path, data) && !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool RegularFileExists(const std::string& path) {
    return FileExists(path) && !IsDevicePath(WideFromUtf8(path));
}

FileStatus FileWritable(const std::string& path) {
    if (path.empty()) return Failed(false, ERROR_ACCESS_DENIED);
    const std::wstring wide = WidePath(path);
    if (IsDevicePath(wide)) return Failed(false, ERROR_ACCESS_DENIED);
    // The read-only attribute refuses every writer, an administrator too (wine, run by root,
    // would let the open below through); an open for writing then meets the file's
    // permissions and changes nothing in the file.
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (Attributes(path, data) && (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY))
        return Failed(false, ERROR_ACCESS_DENIED);
    const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return Failed(false);
    CloseHandle(handle);
    return Succeeded();
}

bool DirectoryExists(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    return Attributes(path, data) && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

FileStatus CreateDir(const std::string& path) {
    if (path.empty()) return Failed(false, ERROR_PATH_NOT_FOUND);
    return CreateDirectoryW(WidePath(path).c_str(), nullptr) ? Succeeded() : Failed(false);
}

std::int64_t QueryFileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!Attributes(path, data) || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        IsDevicePath(WideFromUtf8(path)))
        return 0;
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) |
                                     data.nFileSizeLow);
}

std::int64_t FileAgeMs(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!Attributes(path, data)) return -1;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const auto ticks = [](const FILETIME& t) {
        return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) |
                                         t.dwLowDateTime);
    };
    const std::int64_t ms = (ticks(now) - ticks(data.ftLastWriteTime)) / 10'000;  // 100 ns ticks
    return ms < 0 ? 0 : ms;
}

namespace {

// The volume and file index of what `path` names (links followed), without reading it and
// without being refused by another holder's share mode; folders too.
bool FileIdentity(const std::string& path, DWORD& volume, std::uint64_t& index) {
    if (path.empty()) return false;
    const std::wstring wide = WidePath(path);
    if (IsDevicePath(wide)) return false;  // opening a pipe would take one of its instances
    HANDLE handle = CreateFileW(wide.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(handle, &info);
    CloseHandle(handle);
    if (!known) return false;
    volume = info.dwVolumeSerialNumber;
    index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

}  // namespace

std::optional<FileKey> FileKeyOf(const std::string& path) {
    DWORD volume;
    std::uint64_t index;
    if (!FileIdentity(path, volume, index)) return std::nullopt;
    return FileKey{volume, index};
}

bool SameFile(const std::string& a, const std::string& b) {
    const std::optional<FileKey> ka = FileKeyOf(a);
    return ka && ka == FileKeyOf(b);
}

}  // namespace corvane::platform
