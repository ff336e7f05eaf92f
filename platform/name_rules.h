#pragma once
// The rules of file names, which differ between Windows and POSIX: what a name may hold, how
// its length is counted, and in which order a locked file is let go and removed.
#include <cstddef>
#include <string>

#include "platform/platform_api.h"

namespace corvane::platform {

// Why the system would refuse (or hide) a file of this name.
enum class NameFault {
    None,
    ReservedCharacter,  // Windows: : * ? " < > | or a control character
    ReservedDevice,     // Windows: CON, NUL, COM1 ... with or without an extension
    Hidden,             // POSIX: a leading "."; Windows hides no file for it
};

// `fileName` is the trimmed name with its extension, without separators.
CORVANE_PLATFORM_API NameFault FileNameFault(const std::string& fileName);
// A name's length in the units a folder entry is limited in: bytes on POSIX file systems,
// UTF-16 units on Windows ones.
CORVANE_PLATFORM_API std::size_t NameLength(const std::string& name);
// Where `name` may be cut at or before `keep` bytes: on Windows never inside a character
// (names there are UTF-16, and a character cut in two would not survive the conversion).
CORVANE_PLATFORM_API std::size_t NameCut(const std::string& name, std::size_t keep);
// Windows removes no file that is still open: a lock that shares no delete is let go first.
CORVANE_PLATFORM_API bool UnlockBeforeDelete();

}  // namespace corvane::platform
