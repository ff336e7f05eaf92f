/*
 * Gives the computer's name in UTF-8 and a fixed system name.
 */
#include "platform/machine_name.h"

#include <windows.h>

#include "platform/wide_text.h"

namespace corvane::platform {

std::string MachineName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    // Goes in as the capacity with the terminator, comes back as the length without it.
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &size)) return std::string();
    return Utf8FromWide(std::wstring(name, size));
}

std::string SystemName() {
    return "Windows";
}

}  // namespace corvane::platform
