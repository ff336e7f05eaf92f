#pragma once
// Windows only: whether a path names a device rather than a file on a disk, told from its text
// so that nothing is opened to find out: opening a named pipe takes one of its instances from
// the program serving it, and opening a serial port changes its lines.
#include <string>

namespace corvane::playback {

// True for the device namespaces (\\.\pipe\x, \\.\COM1, \\?\GLOBALROOT\..., a volume such as
// \\.\C:), a pipe or mailslot on a server (\\server\pipe\x), and a reserved DOS name as the last
// part with or without an extension (NUL, con.mp4, COM1). Drive and share paths in the long
// form (\\?\C:\..., \\?\UNC\server\share\...) are files.
bool IsDevicePath(const std::wstring& path);

}  // namespace corvane::playback
