// Drive slots on Linux: the home folder first, then the mounted volumes a user would pick as
// a backup target. Windows numbers drives by letter; here the order comes from the mount table.
#include "platform/drives.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/mount_text.h"

namespace corvane::platform {
namespace {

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
            mounts.push_back(
                {UnescapeMountField(device), UnescapeMountField(mountPoint), fsType, false});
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
