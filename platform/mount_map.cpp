// The mount-table text and its mapping onto drive slots: pure text work, kept apart from the
// system calls so it builds and is tested on every OS.
#include <algorithm>
#include <set>
#include <sstream>
#include <string_view>

#include "platform/drives.h"
#include "platform/mount_text.h"

namespace corvane::platform {
namespace {

bool Under(std::string_view path, std::string_view folder) {
    return path == folder ||
           (path.size() > folder.size() && path.substr(0, folder.size()) == folder &&
            path[folder.size()] == '/');
}

bool OneOf(std::string_view s, std::initializer_list<std::string_view> list) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

bool UnderUserMedia(std::string_view mountPoint) {
    return Under(mountPoint, "/media") || Under(mountPoint, "/run/media") ||
           Under(mountPoint, "/mnt");
}

// Folders of the system itself: their mounts are not volumes to back up to (the home slot
// already stands for the system volume).
bool SystemFolder(std::string_view mountPoint) {
    if (mountPoint == "/") return true;
    if (Under(mountPoint, "/run")) return !Under(mountPoint, "/run/media");
    for (std::string_view folder :
         {"/proc", "/sys", "/dev", "/boot", "/efi", "/snap", "/etc", "/usr", "/var", "/tmp"})
        if (Under(mountPoint, folder)) return true;
    return false;
}

bool PseudoFileSystem(std::string_view fs) {
    return OneOf(fs, {"proc",       "sysfs",       "devtmpfs", "devpts",     "cgroup",
                      "cgroup2",    "securityfs",  "pstore",   "debugfs",    "tracefs",
                      "configfs",   "fusectl",     "mqueue",   "hugetlbfs",  "bpf",
                      "autofs",     "binfmt_misc", "efivarfs", "rpc_pipefs", "nsfs",
                      "selinuxfs",  "squashfs",    "overlay",  "nfsd",       "fuse.gvfsd-fuse",
                      "fuse.portal"});
}

DriveType TypeOf(const MountEntry& m) {
    if (OneOf(m.fsType, {"nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs", "sshfs"}))
        return DriveType::Remote;
    if (OneOf(m.fsType, {"iso9660", "udf"})) return DriveType::CdRom;
    if (OneOf(m.fsType, {"tmpfs", "ramfs"})) return DriveType::RamDisk;
    return m.removable ? DriveType::Removable : DriveType::Fixed;
}

std::string WithSeparator(std::string root) {
    if (root.empty() || root.back() != '/') root += '/';
    return root;
}

}  // namespace

// Mount-table fields escape blanks, tabs, newlines and backslashes as \ooo.
std::string UnescapeMountField(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' &&
            s[i + 2] >= '0' && s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
            out +=
                static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::vector<MountEntry> ParseMountInfo(const std::string& text,
                                       std::vector<std::string>* majorMinors) {
    std::vector<MountEntry> mounts;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // id parent major:minor root mount-point options [optional fields...] - fs source super
        std::istringstream fields(line);
        std::string id, parent, majorMinor, root, mountPoint, options, field;
        if (!(fields >> id >> parent >> majorMinor >> root >> mountPoint >> options)) continue;
        while (fields >> field && field != "-") {
        }
        std::string fsType, source;
        if (field != "-" || !(fields >> fsType >> source)) continue;
        MountEntry entry;
        entry.device = UnescapeMountField(source);
        entry.mountPoint = UnescapeMountField(mountPoint);
        entry.fsType = fsType;
        mounts.push_back(std::move(entry));
        if (majorMinors != nullptr) majorMinors->push_back(majorMinor);
    }
    return mounts;
}

std::vector<DriveSlot> MapDrives(const std::string& home, const std::vector<MountEntry>& mounts) {
    std::vector<DriveSlot> slots;
    slots.reserve(kDriveSlots);
    std::string homeRoot = WithSeparator(home.empty() ? "/" : home);
    slots.push_back({DriveType::Fixed, homeRoot});

    auto wanted = [&](const MountEntry& m) {
        if (m.mountPoint.empty() || m.mountPoint.front() != '/') return false;
        if (WithSeparator(m.mountPoint) == homeRoot) return false;  // already slot 0
        if (PseudoFileSystem(m.fsType) || SystemFolder(m.mountPoint)) return false;
        // A RAM file system is a RAM disk only where a user mounted one for use.
        if (OneOf(m.fsType, {"tmpfs", "ramfs"})) return UnderUserMedia(m.mountPoint);
        return true;
    };

    // Volumes under the media folders first, then the other real mounts; each mount point
    // and each block device once (the first mount of a device names it).
    std::set<std::string> seenRoots{homeRoot}, seenDevices;
    for (bool mediaPass : {true, false}) {
        for (const MountEntry& m : mounts) {
            if (static_cast<int>(slots.size()) == kDriveSlots) break;
            if (UnderUserMedia(m.mountPoint) != mediaPass || !wanted(m)) continue;
            std::string root = WithSeparator(m.mountPoint);
            if (!seenRoots.insert(root).second) continue;
            if (m.device.rfind("/dev/", 0) == 0 && !seenDevices.insert(m.device).second) continue;
            slots.push_back({TypeOf(m), root});
        }
    }
    slots.resize(kDriveSlots);  // the rest stay unused (no root)
    return slots;
}

}  // namespace corvane::platform
