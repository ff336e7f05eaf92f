// Drive slots on Windows: the drive letters C to Y, typed by the system, read once when the
// table is made.
#include "platform/drives.h"

#include <windows.h>

#include <array>

#include "platform/wide_text.h"

namespace corvane::platform {
namespace {

DriveType TypeOf(UINT type) {
    switch (type) {
        case DRIVE_REMOVABLE:
            return DriveType::Removable;
        case DRIVE_FIXED:
            return DriveType::Fixed;
        case DRIVE_REMOTE:
            return DriveType::Remote;
        case DRIVE_CDROM:
            return DriveType::CdRom;
        case DRIVE_RAMDISK:
            return DriveType::RamDisk;
        case DRIVE_NO_ROOT_DIR:
            return DriveType::NoRoot;
        default:
            return DriveType::Unknown;
    }
}

class SystemDriveTable final : public Drives {
  public:
    // A drive that appears or goes after this scan shows up only in a newly made table.
    SystemDriveTable() {
        const DWORD present = GetLogicalDrives();
        for (int i = 0; i < kDriveSlots; ++i) {
            // Bit 0 of the mask is drive A, so slot 0 tests bit 2 and gets the root "C:\".
            const int letter = 'C' - 'A' + i;
            if (!(present & (DWORD{1} << letter))) continue;  // stays NoRoot, no root
            const std::string root = {static_cast<char>('A' + letter), ':', '\\'};
            const DriveType type = TypeOf(GetDriveTypeW(WideFromUtf8(root).c_str()));
            // A letter that lost its root between the two system calls keeps its default slot too.
            if (type != DriveType::NoRoot) slots_[static_cast<std::size_t>(i)] = {type, root};
        }
    }

    DriveSlot Slot(int index) const override {
        // An index out of range reads like a letter not in use.
        if (index < 0 || index >= kDriveSlots) return {};
        return slots_[static_cast<std::size_t>(index)];
    }

    // Asked afresh at each call, unlike the slots. An empty path or a failed query gives -1, which
    // keeps 0 for a full disk.
    std::int64_t FreeBytes(const std::string& path) const override {
        // The bytes this user may still take, which a quota can make fewer than the volume's free
        // total.
        ULARGE_INTEGER freeToCaller;
        if (path.empty() ||
            !GetDiskFreeSpaceExW(WideFromUtf8(path).c_str(), &freeToCaller, nullptr, nullptr))
            return -1;
        return static_cast<std::int64_t>(freeToCaller.QuadPart);
    }

  private:
    std::array<DriveSlot, kDriveSlots> slots_{};
};

}  // namespace

std::unique_ptr<Drives> SystemDrives() {
    return std::make_unique<SystemDriveTable>();
}

}  // namespace corvane::platform
