#include "engine/start_checks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "tests/engine/test_files.h"

namespace corvane::enginetest {
namespace {

using engine::StartRefusal;

TEST(StartChecks, FirstReasonInOrderNameRecordingsFolderSpace) {
    struct Case {
        const char* what;
        engine::StartRequest request;
        StartRefusal refusal;
    };
    const Case cases[] = {
        {"all good", {2, 100, "/b", "20240315", 101}, StartRefusal::None},
        {"blank name before one recording", {1, 100, "/b", " \t ", 101}, StartRefusal::NameEmpty},
        {"a folder in the name", {2, 100, "/b", "x/y", 101}, StartRefusal::NameHasSeparator},
        {"hidden name", {2, 100, "/b", " .x ", 101}, StartRefusal::NameHidden},
        {"one recording, whatever the space", {1, 100, "/b", "n", -1}, StartRefusal::FewerThanTwo},
        {"relative folder with room",
         {2, 100, "out/b", "n", 66'000'000'000},
         StartRefusal::FolderNotFullPath},
        {"blank folder", {2, 100, "", "n", 66'000'000'000}, StartRefusal::FolderNotFullPath},
        {"free equal to the total", {2, 100, "/b", "n", 100}, StartRefusal::NotEnoughSpace},
        {"free unknown", {2, 100, "/b", "n", -1}, StartRefusal::NotEnoughSpace},
    };
    for (const Case& c : cases) EXPECT_EQ(engine::CheckStart(c.request), c.refusal) << c.what;
}

TEST(StartChecks, FolderTextAsTheRunUsesIt) {
    const std::string home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    ASSERT_FALSE(home.empty());
    const std::map<std::string, std::string> cases = {
        {"/media/usb/_Backup_", "/media/usb/_Backup_"},
        {"/media//usb///_Backup_/", "/media/usb/_Backup_"},
        {"//_Backup_", "/_Backup_"},
        {"/", "/"},
        {"~", home},
        {"~/x", home + "/x"},
        {"~x", "~x"},  // another user's home is not guessed
        {"out/b", "out/b"},
        {"", ""},
    };
    for (const auto& [text, folder] : cases)
        EXPECT_EQ(engine::NormalizeFolder(text), folder) << text;
}

class FixedFree final : public platform::Drives {
  public:
    platform::DriveSlot Slot(int) const override { return {}; }
    std::int64_t FreeBytes(const std::string& path) const override {
        asked = path;
        return 1234;
    }
    mutable std::string asked;
};

TEST(StartChecks, FreeSpaceOfTheNearestExistingFolderAndTheFolderMade) {
    ScratchDir dir;
    FixedFree drives;
    EXPECT_EQ(engine::FreeBytesFor(drives, dir.File("a/b/c")), 1234);
    EXPECT_EQ(drives.asked, dir.Path());
    EXPECT_EQ(engine::FreeBytesFor(drives, "relative/x"), -1);

    EXPECT_TRUE(engine::MakeBackupFolder(dir.File("_Backup_")));
    EXPECT_TRUE(engine::MakeBackupFolder(dir.File("_Backup_")));  // already there
    EXPECT_FALSE(engine::MakeBackupFolder(dir.File("no/such/parent")));
    WriteBytes(dir.File("file"), {1});
    EXPECT_FALSE(engine::MakeBackupFolder(dir.File("file")));
}

}  // namespace
}  // namespace corvane::enginetest
