#pragma once
// Drive slots: the recorder's backup targets, C to Y on Windows; mapped from mounts on Linux.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform_api.h"

namespace corvane::platform {

constexpr int kDriveSlots = 23;

enum class DriveType { Unknown, NoRoot, Removable, Fixed, Remote, CdRom, RamDisk };

struct DriveSlot {
    DriveType type = DriveType::NoRoot;
    std::string root;  // ends with the path separator; empty when the slot is unused
};

class CORVANE_PLATFORM_API Drives {
  public:
    virtual ~Drives() = default;
    virtual DriveSlot Slot(int index) const = 0;  // index 0 .. kDriveSlots-1
    // Bytes free to the current user on the volume that holds `path`, -1 when unknown.
    virtual std::int64_t FreeBytes(const std::string& path) const = 0;
};

// One mounted file system as the mount table lists it.
struct MountEntry {
    std::string device;
    std::string mountPoint;
    std::string fsType;
    bool removable = false;  // the block device's removable flag
};

// Slot 0 is the home folder (fixed); then real mounts under /media, /run/media, /mnt and others,
// typed from the removable flag and the file-system type; pseudo file systems are left out.
CORVANE_PLATFORM_API std::vector<DriveSlot> MapDrives(const std::string& home,
                                                      const std::vector<MountEntry>& mounts);

// Mounts listed in /proc/self/mountinfo text (escapes such as \040 undone); the removable
// flag is left false. When `majorMinors` is given it receives each entry's "major:minor".
CORVANE_PLATFORM_API std::vector<MountEntry> ParseMountInfo(
    const std::string& text, std::vector<std::string>* majorMinors = nullptr);

// Whether the volume that would hold `folder` (a full path) is not there, so that its free
// space says nothing: on Windows a drive that does not exist or a share that cannot be
// reached; on Linux a folder in a media folder (/media, /run/media, /mnt) where nothing is
// mounted between the media folder and the folder's nearest existing parent.
CORVANE_PLATFORM_API bool VolumeMissing(const std::string& folder);

// The machine's drives, read from the mount table when asked.
CORVANE_PLATFORM_API std::unique_ptr<Drives> SystemDrives();

}  // namespace corvane::platform
