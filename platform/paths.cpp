#include "platform/paths.h"

#include "platform/drives.h"

namespace corvane::platform {

std::string NamePart(const std::string& path) {
    std::size_t cut = path.find_last_of(kNameBoundaries);
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string ResolveDriveFolder(const std::string& folder, const Drives& drives) {
    if (folder.size() != 2 || folder[1] != ':') return folder;
    char letter = folder[0];
    if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
    if (letter < 'a' || letter > 'z') return folder;
    // Drive C is slot 0, the home folder; A, B and Z have no slot and also give home.
    int index = letter - 'c';
    if (index >= 0 && index < kDriveSlots) {
        DriveSlot slot = drives.Slot(index);
        if (slot.type != DriveType::NoRoot && !slot.root.empty()) return slot.root;
    }
    return drives.Slot(0).root;
}

std::string ResolveDriveFolder(const std::string& folder) {
    if (folder.size() != 2 || folder[1] != ':') return folder;
    return ResolveDriveFolder(folder, *SystemDrives());
}

}  // namespace corvane::platform
