// Drive slots on Linux: the home folder first, then the mounted volumes a user would pick as
// a backup target. Windows numbers drives by letter; here the order comes from the mount table.
#include "platform/drives.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>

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

// Mount-table fields escape blanks, tabs, newlines and backslashes as \ooo.
std::string Unescape(std::string_view s) {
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

std::string ReadSmallFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The block device's removable flag, found through its device number. A partition takes the
// flag of its disk; a disk on USB counts as removable even when it does not set the flag.
bool RemovableDevice(const std::string& majorMinor) {
    if (majorMinor.empty()) return false;
    char* resolved = realpath(("/sys/dev/block/" + majorMinor).c_str(), nullptr);
    if (resolved == nullptr) return false;
    std::string dir = resolved;
    std::free(resolved);
    std::ifstream partition(dir + "/partition");
    if (partition) dir = dir.substr(0, dir.rfind('/'));
    if (dir.find("/usb") != std::string::npos) return true;
    std::string flag = ReadSmallFile(dir + "/removable");
    return !flag.empty() && flag[0] == '1';
}

class SystemDriveTable final : public Drives {
  public:
    explicit SystemDriveTable(std::vector<DriveSlot> slots) : slots_(std::move(slots)) {}

    DriveSlot Slot(int index) const override {
        if (index < 0 || index >= static_cast<int>(slots_.size())) return {};
        return slots_[static_cast<std::size_t>(index)];
    }

    std::int64_t FreeBytes(const std::string& path) const override {
        struct statvfs info;
        if (path.empty() || statvfs(path.c_str(), &info) != 0) return -1;
        return static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize);
    }

  private:
    std::vector<DriveSlot> slots_;
};

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    return home != nullptr && *home != '\0' ? home : "/";
}

}  // namespace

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
        entry.device = Unescape(source);
        entry.mountPoint = Unescape(mountPoint);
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

std::unique_ptr<Drives> SystemDrives() {
    std::string text = ReadSmallFile("/proc/self/mountinfo");
    std::vector<std::string> majorMinors;
    std::vector<MountEntry> mounts = ParseMountInfo(text, &majorMinors);
    if (mounts.empty()) {
        // Without mountinfo: the older table, device mount-point type options.
        std::istringstream lines(ReadSmallFile("/proc/mounts"));
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string device, mountPoint, fsType;
            if (!(fields >> device >> mountPoint >> fsType)) continue;
            mounts.push_back({Unescape(device), Unescape(mountPoint), fsType, false});
            struct stat st;
            majorMinors.push_back(
                stat(mounts.back().device.c_str(), &st) == 0 && S_ISBLK(st.st_mode)
                    ? std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev))
                    : std::string());
        }
    }
    for (std::size_t i = 0; i < mounts.size(); ++i)
        mounts[i].removable = RemovableDevice(majorMinors[i]);
    return std::make_unique<SystemDriveTable>(MapDrives(HomeFolder(), mounts));
}

}  // namespace corvane::platform
