/*
 * Checks file names against Windows rules; lengths count UTF-16 units, but cuts are UTF-8 byte
 * positions.
 */
#include "platform/name_rules.h"

#include "platform/wide_text.h"
#include "platform/win/device_path.h"

namespace corvane::platform {

namespace {

// What Windows refuses in a file name, besides the separators and control characters.
constexpr const char* kReservedInName = ":*?\"<>|";

bool HasReservedCharacter(const std::string& name) {
    for (const char c : name) {
        // Without the cast, UTF-8 bytes from 0x80 up could be negative and pass for control
        // characters.
        if (static_cast<unsigned char>(c) < ' ' || c == 0x7f) return true;
    }
    return name.find_first_of(kReservedInName) != std::string::npos;
}

}  // namespace

NameFault FileNameFault(const std::string& fileName) {
    if (HasReservedCharacter(fileName)) return NameFault::ReservedCharacter;
    if (IsDevicePath(WideFromUtf8(fileName))) return NameFault::ReservedDevice;
    return NameFault::None;
}

std::size_t NameLength(const std::string& name) {
    return WideFromUtf8(name).size();
}

// Steps back over continuation bytes so that no character is split: "é" is C3 A9, so a cut at 1
// becomes 0.
std::size_t NameCut(const std::string& name, std::size_t keep) {
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    return keep;
}

bool UnlockBeforeDelete() {
    return true;
}

}  // namespace corvane::platform
