#include "platform/paths.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/drives.h"

namespace corvane::platform {
namespace {

TEST(Paths, NamePartIsTheTextAfterTheLastSeparator) {
    struct Case {
        std::string path, name;
    } cases[] = {
#if defined(_WIN32)
        {"C:\\rec\\rec 01.mp4", "rec 01.mp4"},
        // "/" separates too, and a drive colon ends the folder part.
        {"D:/media/cam.mp4", "cam.mp4"},
        {"C:\\mixed/dir\\x.mp4", "x.mp4"},
        {"d:rec.mp4", "rec.mp4"},
        {"\\\\server\\share\\f.mp4", "f.mp4"},
        {"plain.mp4", "plain.mp4"},
        {"C:\\rec\\", ""},
        {"d:", ""},
        {"", ""},
#else
        {"/media/me/rec 01.mp4", "rec 01.mp4"},
        // Only "/" separates here: a name may hold "\\" and ":", and sorting goes by the name.
        {"/home/me/cam 12:30.mp4", "cam 12:30.mp4"},
        {"/home/me/a\\b.mp4", "a\\b.mp4"},
        {"d:rec.mp4", "d:rec.mp4"},
        {"plain.mp4", "plain.mp4"},
        {"/media/me/", ""},
        {"", ""},
#endif
    };
    for (const Case& c : cases) EXPECT_EQ(NamePart(c.path), c.name) << c.path;
}

class FakeDrives final : public Drives {
  public:
    explicit FakeDrives(std::vector<DriveSlot> slots) : slots_(std::move(slots)) {}
    DriveSlot Slot(int index) const override {
        return index >= 0 && index < static_cast<int>(slots_.size()) ? slots_[index] : DriveSlot{};
    }
    std::int64_t FreeBytes(const std::string&) const override { return -1; }

  private:
    std::vector<DriveSlot> slots_;
};

TEST(Paths, ResolveDriveFolderMapsDriveLettersToSlotRoots) {
    FakeDrives drives({{DriveType::Fixed, "/home/me/"},
                       {DriveType::Removable, "/media/me/USB/"},
                       {DriveType::NoRoot, ""},
                       {DriveType::Remote, "/mnt/share/"}});
    struct Case {
        std::string folder, resolved;
    } cases[] = {
        {"c:", "/home/me/"},
        {"d:", "/media/me/USB/"},
        {"D:", "/media/me/USB/"},
        {"e:", "/home/me/"},  // unused slot
        {"f:", "/mnt/share/"},
        {"y:", "/home/me/"},  // beyond the table
        {"a:", "/home/me/"},
        {"z:", "/home/me/"},  // letters without a slot
        {"/media/x", "/media/x"},
        {"d:\\sub", "d:\\sub"},
        {"1:", "1:"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResolveDriveFolder(c.folder, drives), c.resolved) << c.folder;
    // The machine's own table: "c:" names slot 0 (the home folder on Linux, drive C on
    // Windows); on Windows each present drive letter names that drive's root.
    std::unique_ptr<Drives> system = SystemDrives();
    EXPECT_EQ(ResolveDriveFolder("c:"), system->Slot(0).root);
#if defined(_WIN32)
    for (int i = 0; i < kDriveSlots; ++i) {
        const char letter = static_cast<char>('c' + i);
        const DriveSlot slot = system->Slot(i);
        const std::string expected =
            slot.type != DriveType::NoRoot
                ? std::string{static_cast<char>(letter - 'a' + 'A'), ':', '\\'}
                : system->Slot(0).root;
        EXPECT_EQ(ResolveDriveFolder(std::string{letter, ':'}), expected) << letter;
    }
#endif
    EXPECT_EQ(ResolveDriveFolder("/some/folder"), "/some/folder");
}

}  // namespace
}  // namespace corvane::platform
