/*
 * Checks how a mount table becomes a fixed-size list of drive slots, and how the running system's
 * own drives are reported. Hand-built mount entries go through MapDrives and sample mountinfo text
 * through ParseMountInfo, so those results don't depend on the machine. The last test asks
 * SystemDrives for real drives, so it checks properties that hold on different machines, with
 * separate expectations for Windows.
 */
#include "platform/drives.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace corvane::platform {
namespace {

// The braces fill MountEntry by position. The first three arguments are all strings, so swapping
// two of them would still compile.
MountEntry Mount(std::string device, std::string mountPoint, std::string fs,
                 bool removable = false) {
    return {std::move(device), std::move(mountPoint), std::move(fs), removable};
}

// A desktop's mount table, in the kernel's order.
const std::vector<MountEntry> kDesktop = {
    Mount("/dev/sda2", "/", "ext4"),
    Mount("proc", "/proc", "proc"),
    Mount("sysfs", "/sys", "sysfs"),
    Mount("udev", "/dev", "devtmpfs"),
    Mount("tmpfs", "/run", "tmpfs"),
    Mount("tmpfs", "/dev/shm", "tmpfs"),
    Mount("tmpfs", "/tmp", "tmpfs"),
    Mount("cgroup2", "/sys/fs/cgroup", "cgroup2"),
    Mount("/dev/sda1", "/boot/efi", "vfat"),
    Mount("/dev/loop3", "/snap/core/123", "squashfs"),
    Mount("/dev/sdb1", "/data", "ext4"),
    Mount("server:/export", "/srv/nfs", "nfs4"),
    Mount("//nas/share", "/mnt/share", "cifs"),
    Mount("user@host:", "/home/me/remote", "fuse.sshfs"),
    Mount("/dev/sdc1", "/media/me/USB STICK", "vfat", true),
    Mount("/dev/sr0", "/media/me/DVD", "iso9660", true),
    Mount("/dev/sr1", "/run/media/me/BD", "udf", true),
    Mount("ramdisk", "/mnt/ram", "tmpfs"),
    Mount("none", "/media/scratch", "ramfs"),
    Mount("/dev/sdb1", "/mnt/data-again", "ext4"),  // the same device a second time
    Mount("/dev/sdd1", "/home/me", "ext4"),         // the home folder's own volume
};

TEST(Drives, MapDrivesTypesRealMountsAndLeavesPseudoOnesOut) {
    // Slot 0 is the home folder, so its own /dev/sdd1 entry isn't listed again. /dev/sdb1 gets one
    // slot: /mnt/data-again wins over /data, though /data comes earlier in the table, because
    // mounts under the media folders are placed first.
    std::vector<DriveSlot> slots = MapDrives("/home/me", kDesktop);
    // An ASSERT, because the loops below index into slots and must not run on a short list.
    ASSERT_EQ(slots.size(), static_cast<std::size_t>(kDriveSlots));
    // The file system outranks the removable flag: the DVD and the USB stick both set it, but
    // iso9660 gives CdRom and vfat gives Removable.
    struct Expected {
        DriveType type;
        std::string root;
    } expected[] = {
        {DriveType::Fixed, "/home/me/"},
        // Under the media folders, in table order.
        {DriveType::Remote, "/mnt/share/"},
        {DriveType::Removable, "/media/me/USB STICK/"},
        {DriveType::CdRom, "/media/me/DVD/"},
        {DriveType::CdRom, "/run/media/me/BD/"},
        {DriveType::RamDisk, "/mnt/ram/"},
        {DriveType::RamDisk, "/media/scratch/"},
        {DriveType::Fixed, "/mnt/data-again/"},
        // The other real mounts.
        {DriveType::Remote, "/srv/nfs/"},
        {DriveType::Remote, "/home/me/remote/"},
    };
    std::size_t i = 0;
    for (const Expected& e : expected) {
        EXPECT_EQ(slots[i].type, e.type) << "slot " << i;
        EXPECT_EQ(slots[i].root, e.root) << "slot " << i;
        ++i;
    }
    // i carries on from the loop above, so with ten expected drives this covers slot 10 to the
    // end.
    for (; i < slots.size(); ++i) {
        EXPECT_EQ(slots[i].type, DriveType::NoRoot) << "slot " << i << " " << slots[i].root;
        EXPECT_EQ(slots[i].root, "") << "slot " << i;
    }
}

TEST(Drives, MapDrivesKeepsToTwentyThreeSlots) {
    std::vector<MountEntry> many;
    // Odd disks are removable: disk0 lands in slot 1 as Fixed, disk1 in slot 2 as Removable.
    for (int i = 0; i < 40; ++i)
        many.push_back(Mount("/dev/sd" + std::to_string(i), "/media/disk" + std::to_string(i),
                             "ext4", i % 2 == 1));
    // Home has a trailing slash here and none in the test above; both must give "/home/me/".
    std::vector<DriveSlot> slots = MapDrives("/home/me/", many);
    ASSERT_EQ(slots.size(), static_cast<std::size_t>(kDriveSlots));
    EXPECT_EQ(slots[0].root, "/home/me/");
    EXPECT_EQ(slots[1].root, "/media/disk0/");
    EXPECT_EQ(slots[1].type, DriveType::Fixed);
    EXPECT_EQ(slots[2].type, DriveType::Removable);
    // Home takes slot 0, so disk n sits in slot n + 1. Disk21 fills the last slot, and disks 22 to
    // 39 are dropped.
    EXPECT_EQ(slots[22].root, "/media/disk21/");

    // With no home folder and no mounts, slot 0 still exists and falls back to the root directory.
    std::vector<DriveSlot> bare = MapDrives("", {});
    ASSERT_EQ(bare.size(), static_cast<std::size_t>(kDriveSlots));
    EXPECT_EQ(bare[0].type, DriveType::Fixed);
    EXPECT_EQ(bare[0].root, "/");
}

TEST(Drives, ParseMountInfoReadsFieldsAndUndoesEscapes) {
    // The count of optional fields before the lone "-" varies (one, two, none), so the type and
    // device must be found from that separator, not from a fixed column. The doubled backslash
    // puts a literal \040 in the text, the octal escape for a space.
    const std::string text =
        "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
        "40 22 8:33 / /media/me/USB\\040STICK rw,nosuid shared:7 master:1 - vfat /dev/sdc1 rw\n"
        "41 22 0:50 / /mnt/share rw - cifs //nas/my\\040share rw\n"
        "garbage line\n";
    std::vector<std::string> numbers;
    std::vector<MountEntry> mounts = ParseMountInfo(text, &numbers);
    // The garbage line is skipped without failing the parse, and adds no entry to numbers either,
    // so the two lists stay in step.
    ASSERT_EQ(mounts.size(), 3u);
    EXPECT_EQ(mounts[0].mountPoint, "/");
    EXPECT_EQ(mounts[0].fsType, "ext4");
    EXPECT_EQ(mounts[1].mountPoint, "/media/me/USB STICK");
    EXPECT_EQ(mounts[1].device, "/dev/sdc1");
    EXPECT_EQ(mounts[1].fsType, "vfat");
    EXPECT_EQ(mounts[2].device, "//nas/my share");
    EXPECT_EQ(numbers, (std::vector<std::string>{"8:2", "8:33", "0:50"}));
}

TEST(Drives, SystemDrivesStartWithHomeAndMeasureFreeSpace) {
    std::unique_ptr<Drives> drives = SystemDrives();
    DriveSlot first = drives->Slot(0);
    EXPECT_EQ(first.type, DriveType::Fixed);
#if defined(_WIN32)
    // Slot i is drive letter C + i, named by its root; a letter not in use has none.
    for (int i = 0; i < kDriveSlots; ++i) {
        DriveSlot slot = drives->Slot(i);
        if (slot.type == DriveType::NoRoot) {
            EXPECT_EQ(slot.root, "") << i;
        } else {
            // For example, slot 0 must be "C:\".
            EXPECT_EQ(slot.root, (std::string{static_cast<char>('C' + i), ':', '\\'})) << i;
        }
    }
#else
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') {
        // rfind with position 0 can match only at the start, so this is a prefix test that allows
        // for the added slash.
        EXPECT_EQ(first.root.rfind(home, 0), 0u) << first.root;
    }
    EXPECT_EQ(first.root.back(), '/');
    for (int i = 0; i < kDriveSlots; ++i) {
        DriveSlot slot = drives->Slot(i);
        // Unused slots are skipped because back() on an empty root would be undefined.
        if (slot.type != DriveType::NoRoot) {
            EXPECT_EQ(slot.root.back(), '/') << i;
        }
    }
#endif
    // Indexes just past either end must give an empty slot rather than read out of range.
    EXPECT_EQ(drives->Slot(kDriveSlots).type, DriveType::NoRoot);
    EXPECT_EQ(drives->Slot(-1).type, DriveType::NoRoot);

    testing::TempDir dir;
    EXPECT_GT(drives->FreeBytes(dir.Path()), 0);
    EXPECT_EQ(drives->FreeBytes(dir / "missing"), -1);  // no walking up to a parent
    // An empty path counts as a failure too, not as the current directory.
    EXPECT_EQ(drives->FreeBytes(""), -1);
}

}  // namespace
}  // namespace corvane::platform
