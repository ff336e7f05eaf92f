/*
 * Pins down why a join is refused before it starts, and how the facts behind that decision are
 * gathered. CheckStart gets plain values, so the order of its refusals is tested without touching
 * a disk. The remaining tests cover the folder side: tidying the typed text, telling a missing
 * volume from a missing folder, and measuring at the nearest existing folder. Free space comes
 * from a fake that records the path asked, and the largest file size from a replaceable probe that
 * has to be reset after use. Many expectations depend on the platform, because Windows reads names
 * and paths differently.
 */
#include "engine/start_checks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "platform/file_io.h"
#include "platform/file_size_limit.h"
#include "tests/engine/test_files.h"

namespace corvane::enginetest {
namespace {

using engine::StartRefusal;

#if defined(_WIN32)
// A full path on one platform is a relative one on the other: the cases below refuse "/b" on
// Windows and "C:\b" elsewhere, so the shared cases need a folder for each.
const std::string kFull = "C:\\b";
#else
const std::string kFull = "/b";
#endif

// Requests with two faults at once fix the order: number of recordings, name, folder path, missing
// volume, free space, largest file. Moving a check in CheckStart changes which reason is reported
// even though the request is still refused.
TEST(StartChecks, FirstReasonInOrderRecordingsNameFolderSpace) {
    struct Case {
        const char* what;
        engine::StartRequest request;
        StartRefusal refusal;
    };
    // The values are the number of recordings, total bytes, folder, name and free bytes, then
    // optionally whether the volume is missing and the largest file allowed. Free space has to
    // exceed the total (101 passes for 100, 100 does not), while the largest file may equal it
    // (100 passes, 99 does not). An unknown free space of -1 refuses; a largest file of -1 means
    // no limit.
    const Case cases[] = {
        {"all good", {2, 100, kFull, "20240315", 101}, StartRefusal::None},
        {"one recording before a blank name",
         {1, 100, kFull, " \t ", 101},
         StartRefusal::FewerThanTwo},
        {"blank name", {2, 100, kFull, " \t ", 101}, StartRefusal::NameEmpty},
        {"a folder in the name", {2, 100, kFull, "x/y", 101}, StartRefusal::NameHasSeparator},
        {"name before the folder", {2, 100, "", "x/y", 101}, StartRefusal::NameHasSeparator},
        {"one recording, whatever the space", {1, 100, kFull, "n", -1}, StartRefusal::FewerThanTwo},
        {"relative folder with room",
         {2, 100, "out/b", "n", 66'000'000'000},
         StartRefusal::FolderNotFullPath},
        {"blank folder", {2, 100, "", "n", 66'000'000'000}, StartRefusal::FolderNotFullPath},
        {"free equal to the total", {2, 100, kFull, "n", 100}, StartRefusal::NotEnoughSpace},
        {"free unknown", {2, 100, kFull, "n", -1}, StartRefusal::NotEnoughSpace},
        {"volume missing, not short of space",
         {2, 100, kFull, "n", -1, true},
         StartRefusal::FolderVolumeMissing},
        {"relative folder before its volume",
         {2, 100, "out", "n", -1, true},
         StartRefusal::FolderNotFullPath},
        {"non-ASCII name", {2, 100, kFull, "Kämera カメラ", 101}, StartRefusal::None},
        {"a join larger than the file system holds",
         {2, 100, kFull, "n", 1000, false, 99},
         StartRefusal::FileTooLarge},
        {"a join of exactly the largest file",
         {2, 100, kFull, "n", 1000, false, 100},
         StartRefusal::None},
        {"no limit", {2, 100, kFull, "n", 1000, false, -1}, StartRefusal::None},
        {"short of space before too large",
         {2, 100, kFull, "n", 50, false, 10},
         StartRefusal::NotEnoughSpace},
#if defined(_WIN32)
        {"a backslash in the name", {2, 100, kFull, "x\\y", 101}, StartRefusal::NameHasSeparator},
        {"drive path with '/'", {2, 100, "d:/b", "n", 101}, StartRefusal::None},
        {"drive root", {2, 100, "C:\\", "n", 101}, StartRefusal::None},
        {"share", {2, 100, "\\\\server\\share\\b", "n", 101}, StartRefusal::None},
        {"rooted on no drive", {2, 100, "\\b", "n", 101}, StartRefusal::FolderNotFullPath},
        {"relative to a drive's folder",
         {2, 100, "C:b", "n", 101},
         StartRefusal::FolderNotFullPath},
        {"POSIX root", {2, 100, "/b", "n", 101}, StartRefusal::FolderNotFullPath},
        {"a leading '.' hides nothing", {2, 100, kFull, " .x ", 101}, StartRefusal::None},
#else
        {"hidden name", {2, 100, kFull, " .x ", 101}, StartRefusal::NameHidden},
        {"a backslash is a name character", {2, 100, kFull, "x\\y", 101}, StartRefusal::None},
        {"a drive path is relative here",
         {2, 100, "C:\\b", "n", 101},
         StartRefusal::FolderNotFullPath},
#endif
    };
    for (const Case& c : cases) EXPECT_EQ(engine::CheckStart(c.request), c.refusal) << c.what;
}

// What Windows refuses in a name is refused before the run on Windows only; the other checks
// still come in their order around it.
TEST(StartChecks, CharactersWindowsRefusesInANameAreRefusedThere) {
#if defined(_WIN32)
    const StartRefusal refused = StartRefusal::NameHasReservedCharacter;
#else
    const StartRefusal refused = StartRefusal::None;
#endif
    // The '-' after \x1f ends the escape: a hex escape takes every hex digit that follows, so a
    // 'b' directly after it would be read as part of the number.
    const std::initializer_list<std::string> names = {"a:b", "a*b", "a?b",  "a\"b",   "a<b",
                                                      "a>b", "a|b", "a\tb", "a\x1f-b"};
    for (const std::string& name : names) {
        EXPECT_EQ(engine::CheckStart({2, 100, kFull, name, 101}), refused) << name;
    }
    EXPECT_EQ(engine::CheckStart({2, 100, kFull, " ", 101}), StartRefusal::NameEmpty);
    // This name has both a separator and a '?'; the separator is reported on either platform.
    EXPECT_EQ(engine::CheckStart({2, 100, kFull, "a/b?", 101}), StartRefusal::NameHasSeparator);
    // After the number of recordings, before the folder.
    EXPECT_EQ(engine::CheckStart({1, 100, kFull, "a?", 101}), StartRefusal::FewerThanTwo);
    // Where '?' is allowed the check gets past the name and stops at the empty folder instead.
    EXPECT_EQ(engine::CheckStart({2, 100, "", "a?", 101}),
              refused == StartRefusal::None ? StartRefusal::FolderNotFullPath : refused);
}

// Windows opens a device for these names in any folder, with any extension: the run would
// write nothing and report the device's refusal.
TEST(StartChecks, DeviceNamesAreRefusedOnWindows) {
#if defined(_WIN32)
    const StartRefusal refused = StartRefusal::NameReservedDevice;
#else
    const StartRefusal refused = StartRefusal::None;
#endif
    // Letter case, an extension, blanks around the name and a blank before the dot do not hide a
    // device. The list after this one shows the limits: COM0, COM10 and a bare LPT pass, and so
    // does a device name used as the extension.
    for (const std::string name : {"CON", "con", "PRN", "AUX", "NUL.mp4", "nul.txt", "COM1",
                                   "com9.x", "LPT1", "LPT9.mp4", " NUL ", "NUL .mp4"}) {
        EXPECT_EQ(engine::CheckStart({2, 100, kFull, name, 101}), refused) << name;
    }
    // Names that only look like them.
    for (const std::string name : {"CONSOLE", "COM0", "COM10", "LPT", "NULL.mp4", "xCON", "a.CON"})
        EXPECT_EQ(engine::CheckStart({2, 100, kFull, name, 101}), StartRefusal::None) << name;
}

// The drive or share of a folder that is not there is told apart from a full one.
TEST(StartChecks, VolumeMissingOnlyWhereNothingHoldsTheFolder) {
    ScratchDir dir;
    // A missing folder is not a missing volume: the scratch folder above it exists.
    EXPECT_FALSE(platform::VolumeMissing(dir.File("no/such/folder")));
    EXPECT_FALSE(platform::VolumeMissing(dir.Path()));
#if defined(_WIN32)
    // Wine maps C: and Z: (the Linux root); Q: is no drive, the server no machine.
    EXPECT_TRUE(platform::VolumeMissing("Q:\\nothere"));
    EXPECT_TRUE(platform::VolumeMissing("q:/nothere/x"));
    EXPECT_TRUE(platform::VolumeMissing("\\\\no-such-corvane-server\\share\\x"));
    EXPECT_FALSE(platform::VolumeMissing("C:\\no-such-corvane\\x"));
#else
    // Nothing is mounted on a made-up name in the media folders.
    for (const char* folder : {"/media/no-such-corvane-user/STICK/_Backup_", "/mnt/no-such/x"}) {
        if (!platform::DirectoryExists(std::string(folder).substr(0, 6)))
            continue;  // no such media folder on this machine
        EXPECT_TRUE(platform::VolumeMissing(folder)) << folder;
    }
    // Outside the media folders a made-up path simply belongs to the root file system, which is
    // there.
    EXPECT_FALSE(platform::VolumeMissing("/no-such-corvane/x"));
#endif
}

TEST(StartChecks, FolderTextAsTheRunUsesIt) {
#if defined(_WIN32)
    const char* homeVariable = "USERPROFILE";
#else
    const char* homeVariable = "HOME";
#endif
    const std::string home = std::getenv(homeVariable) != nullptr ? std::getenv(homeVariable) : "";
    // An unset variable becomes an empty string above, so the test stops here instead of building
    // a string from null or expecting "~" to give nothing.
    ASSERT_FALSE(home.empty());
    // Keyed by the typed text, so a text listed twice would silently keep only one expectation.
    // Trailing separators go except at a root, and runs of them shrink to one, apart from the
    // leading pair of a Windows share.
    const std::map<std::string, std::string> cases = {
        {"~", home},
        {" ~ ", home},
        {"~x", "~x"},  // another user's home is not guessed
        {"", ""},
        {" \t", ""},
#if defined(_WIN32)
        {"~/x", home + "\\x"},
        {"~\\x\\", home + "\\x"},
        {"D:\\Backup\\", "D:\\Backup"},
        {"d:/media//usb///_Backup_/", "d:\\media\\usb\\_Backup_"},
        {"C:\\", "C:\\"},
        {"C:\\\\", "C:\\"},
        {"C:/", "C:\\"},
        {"\\\\server\\share\\\\x\\", "\\\\server\\share\\x"},
        {"//server/share/x", "\\\\server\\share\\x"},
        {"\\\\\\server\\share", "\\\\server\\share"},
        {"out/b", "out\\b"},
        {"  D:\\_Backup_  ", "D:\\_Backup_"},  // no folder "_Backup_ " nobody finds
#else
        {"~/x", home + "/x"},
        {"/media/usb/_Backup_", "/media/usb/_Backup_"},
        {"/media//usb///_Backup_/", "/media/usb/_Backup_"},
        {"//_Backup_", "/_Backup_"},
        {"/", "/"},
        {"out/b", "out/b"},
        {" /media/usb/_Backup_ \t", "/media/usb/_Backup_"},  // no folder "_Backup_ "
        {"C:\\x\\", "C:\\x\\"},                              // backslashes are name characters here
#endif
    };
    for (const auto& [text, folder] : cases)
        EXPECT_EQ(engine::NormalizeFolder(text), folder) << text;
}

// Answers 1234 for whatever path it is asked, so a -1 in the tests below can only come from
// FreeBytesFor itself.
class FixedFree final : public platform::Drives {
  public:
    platform::DriveSlot Slot(int) const override { return {}; }
    std::int64_t FreeBytes(const std::string& path) const override {
        asked = path;
        return 1234;
    }
    // Holds the last path only; mutable because FreeBytes is const.
    mutable std::string asked;
};

TEST(StartChecks, FreeSpaceOfTheNearestExistingFolderAndTheFolderMade) {
    ScratchDir dir;
    FixedFree drives;
    // Nothing of a/b/c exists, so the search climbs three levels to the scratch folder and asks
    // there.
    EXPECT_EQ(engine::FreeBytesFor(drives, dir.File("a/b/c")), 1234);
    EXPECT_EQ(drives.asked, dir.Path());
    EXPECT_EQ(engine::FreeBytesFor(drives, "relative/x"), -1);

    // The file system's largest file is asked of the same folder, through the seam.
    static std::string askedLargest;
    // The static string can be written without a capture, which leaves the lambda convertible to a
    // plain function pointer.
    platform::SetLargestFileSizeProbe([](const std::string& folder) -> std::int64_t {
        askedLargest = folder;
        return platform::kFatLargestFile;
    });
    EXPECT_EQ(engine::LargestFileFor(dir.File("a/b/c")), platform::kFatLargestFile);
    EXPECT_EQ(askedLargest, dir.Path());
    // The probe stays in force until replaced; left set, it would answer for later tests in the
    // same process. With it gone, the -1 below is LargestFileFor's own answer for a relative
    // folder.
    platform::SetLargestFileSizeProbe(nullptr);
    EXPECT_EQ(engine::LargestFileFor("relative/x"), -1);

    EXPECT_TRUE(engine::MakeBackupFolder(dir.File("_Backup_")));
    EXPECT_TRUE(engine::MakeBackupFolder(dir.File("_Backup_")));  // already there
    // Only the last folder of the path is made, so a missing parent is a failure; a file already
    // holding the name is one too.
    EXPECT_FALSE(engine::MakeBackupFolder(dir.File("no/such/parent")));
    WriteBytes(dir.File("file"), {1});
    EXPECT_FALSE(engine::MakeBackupFolder(dir.File("file")));
}

// A missing folder is measured at the root of its volume when nothing of it exists.
TEST(StartChecks, FreeSpaceWalksUpToTheVolumesRoot) {
    FixedFree drives;
    struct Case {
        std::string folder;
        std::string asked;
    };
    // The path asked is the root with its closing separator, even for a share that was given
    // without one.
    const Case cases[] = {
#if defined(_WIN32)
        {"Q:\\no-such-corvane\\x", "Q:\\"},
        {"Q:/no-such-corvane/x", "Q:\\"},
        {"\\\\no-such-server\\share\\x\\y", "\\\\no-such-server\\share\\"},
        {"\\\\no-such-server\\share", "\\\\no-such-server\\share\\"},
#else
        {"/no-such-corvane/x", "/"},
#endif
    };
    for (const Case& c : cases) {
        // Cleared so that a case which never asks the drives cannot pass on the path left by the
        // case before.
        drives.asked.clear();
        EXPECT_EQ(engine::FreeBytesFor(drives, c.folder), 1234) << c.folder;
        EXPECT_EQ(drives.asked, c.asked) << c.folder;
    }
#if defined(_WIN32)
    EXPECT_EQ(engine::FreeBytesFor(drives, "\\x"), -1);
#else
    // A drive path is relative on this platform, so there is no root to climb to and the result is
    // -1.
    EXPECT_EQ(engine::FreeBytesFor(drives, "C:\\x"), -1);
#endif
}

}  // namespace
}  // namespace corvane::enginetest
