#pragma once
// The rules of full paths and of the home folder, which differ between Windows and POSIX.
#include <cstddef>
#include <string>

#include "platform/platform_api.h"

namespace corvane::platform {

// How much of the start of a full path is its root, which is there whenever the volume is:
// "/"; on Windows "C:\" or "\\server\share". 0 for a path that is not full.
CORVANE_PLATFORM_API std::size_t RootLength(const std::string& path);
// How many leading separators of a typed folder stay as they are when doubled separators are
// made one: on Windows a server's leading pair ("\\server"), elsewhere none.
CORVANE_PLATFORM_API std::size_t KeptLeadingSeparators(const std::string& text);
// A path that starts at the root of the current folder's drive ("\x" on Windows), made full
// against `cwd`; empty when `path` is not such a path or the system has no drives.
CORVANE_PLATFORM_API std::string OnCurrentDrive(const std::string& path, const std::string& cwd);
// The user's home folder ($HOME; %USERPROFILE% on Windows), as UTF-8; empty when unset.
CORVANE_PLATFORM_API std::string HomeFolder();

}  // namespace corvane::platform
