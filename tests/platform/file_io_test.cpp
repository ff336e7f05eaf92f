#include "platform/file_io.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <string_view>

#include "platform/file_faults.h"
#include "platform/file_size_limit.h"
#include "temp_dir.h"

#if defined(_WIN32)
#include <windows.h>

#include "platform/utf8_path.h"
#include "platform/wide_text.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#endif

namespace corvane::platform {
namespace {

using testing::TempDir;

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(PathFromUtf8(path), std::ios::binary) << text;
}

std::string ReadAll(FileHandle h) {
    std::string text;
    char buffer[64];
    for (std::int32_t n; (n = FileRead(h, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    return text;
}

std::string FromU8(std::u8string_view text) {
    return std::string(text.begin(), text.end());
}

#if defined(_WIN32)
HANDLE AsHandle(FileHandle h) {
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(h));
}
#endif

// Makes `link` a symbolic link to `target`; false where none can be made here (Windows without
// developer mode or the privilege, or wine).
bool MakeSymlink(const std::string& target, const std::string& link) {
#if defined(_WIN32)
    const std::wstring wideLink = WideFromUtf8(link);
    if (!CreateSymbolicLinkW(wideLink.c_str(), WideFromUtf8(target).c_str(),
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
        return false;
    // Wine reports success without making the link.
    const DWORD attributes = GetFileAttributesW(wideLink.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
#else
    return symlink(target.c_str(), link.c_str()) == 0;
#endif
}

bool MakeHardLink(const std::string& target, const std::string& link) {
#if defined(_WIN32)
    return CreateHardLinkW(WideFromUtf8(link).c_str(), WideFromUtf8(target).c_str(), nullptr);
#else
    return ::link(target.c_str(), link.c_str()) == 0;
#endif
}

TEST(FileIo, OffsetsPastFourGigabytesAreSixtyFourBit) {
    TempDir dir;
    const std::string path = dir / "big.bin";
    constexpr std::int64_t kFiveGiB = 5LL << 30;
    FileHandle h = FileCreate(path);
    ASSERT_TRUE(IsValid(h));
#if defined(_WIN32)
    // NTFS fills a gap with zeros unless the file is sparse; where that cannot be set the test
    // still holds, only slower.
    DWORD ignored = 0;
    DeviceIoControl(AsHandle(h), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
#endif
    ASSERT_EQ(FileSeek(h, kFiveGiB, kSeekBegin), kFiveGiB);  // sparse: no data written below
    ASSERT_EQ(FileWrite(h, "tail", 4), 4);
    EXPECT_EQ(FileSeek(h, 0, kSeekCurrent), kFiveGiB + 4);
    EXPECT_EQ(FileSeek(h, 0, kSeekEnd), kFiveGiB + 4);
    EXPECT_EQ(FileSeek(h, -4, kSeekEnd), kFiveGiB);
    char back[4] = {};
    EXPECT_EQ(FileRead(h, back, 4), 4);
    EXPECT_EQ(std::string(back, 4), "tail");
    FileClose(h);
    EXPECT_EQ(QueryFileSize(path), kFiveGiB + 4);

    h = FileOpen(path, kOpenRead | kShareDenyWrite);
    ASSERT_TRUE(IsValid(h));
    EXPECT_EQ(FileSeek(h, 0, kSeekEnd), kFiveGiB + 4);
    FileClose(h);
}

TEST(FileIo, CreateReplacesAnExistingFileAndOpensItForReadingAndWriting) {
    TempDir dir;
    const std::string path = dir / "out.mp4";
    WriteText(path, "old contents that must go");
    FileHandle h = FileCreate(path);
    ASSERT_TRUE(IsValid(h));
    EXPECT_EQ(QueryFileSize(path), 0);
    EXPECT_EQ(FileWrite(h, "new", 3), 3);
    EXPECT_EQ(FileSeek(h, 0, kSeekBegin), 0);
    EXPECT_EQ(ReadAll(h), "new");
    // Handles must not leak into programs the process starts.
#if defined(_WIN32)
    DWORD flags = 0;
    ASSERT_TRUE(GetHandleInformation(AsHandle(h), &flags));
    EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
#else
    EXPECT_NE(fcntl(static_cast<int>(h), F_GETFD) & FD_CLOEXEC, 0);
#endif
    FileClose(h);
}

TEST(FileIo, OpenModesGiveTheAccessAsked) {
    TempDir dir;
    const std::string path = dir / "a.bin";
    WriteText(path, "abcdef");

    FileHandle reader = FileOpen(path, kOpenRead | kShareDenyNone);
    ASSERT_TRUE(IsValid(reader));
    EXPECT_EQ(FileWrite(reader, "x", 1), -1);
    EXPECT_EQ(ReadAll(reader), "abcdef");
    FileClose(reader);

    FileHandle writer = FileOpen(path, kOpenWrite | kShareExclusive);
    ASSERT_TRUE(IsValid(writer));
    char c;
    EXPECT_EQ(FileRead(writer, &c, 1), -1);
    EXPECT_EQ(FileSeek(writer, 2, kSeekBegin), 2);
    EXPECT_EQ(FileWrite(writer, "XY", 2), 2);  // opening to write keeps the contents
    FileClose(writer);

    FileHandle both = FileOpen(path, kOpenReadWrite | kShareDenyWrite);
    ASSERT_TRUE(IsValid(both));
    EXPECT_EQ(ReadAll(both), "abXYef");
    FileClose(both);
}

TEST(FileIo, ShareModesRefuseConflictingOpens) {
#if !defined(_WIN32)
    GTEST_SKIP() << "POSIX has no mandatory sharing: the share modes are advisory there";
#else
    TempDir dir;
    const std::string path = dir / "shared.bin";
    WriteText(path, "abc");
    struct Case {
        const char* what;
        unsigned first, second;
        bool allowed;
    } cases[] = {
        {"exclusive, then a reader", kOpenRead | kShareExclusive, kOpenRead | kShareDenyNone,
         false},
        {"deny write, then a reader", kOpenRead | kShareDenyWrite, kOpenRead | kShareDenyNone,
         true},
        {"deny write, then a writer", kOpenRead | kShareDenyWrite, kOpenWrite | kShareDenyNone,
         false},
        {"deny read, then a reader", kOpenWrite | kShareDenyRead, kOpenRead | kShareDenyNone,
         false},
        {"deny read, then a writer", kOpenWrite | kShareDenyRead, kOpenWrite | kShareDenyNone,
         true},
        {"deny none, then both", kOpenReadWrite | kShareDenyNone, kOpenReadWrite | kShareDenyNone,
         true},
        // The second open's own share mode must allow what the first one does.
        {"a writer, then one denying writes", kOpenReadWrite | kShareDenyNone,
         kOpenRead | kShareDenyWrite, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FileHandle first = FileOpen(path, c.first);
        ASSERT_TRUE(IsValid(first));
        const FileHandle second = FileOpen(path, c.second);
        EXPECT_EQ(IsValid(second), c.allowed);
        if (!c.allowed) {
            EXPECT_FALSE(LastFileError().empty());
        }
        if (IsValid(second)) FileClose(second);
        FileClose(first);
    }
    // FileCreate holds the file exclusively unless told otherwise.
    const FileHandle created = FileCreate(path);
    ASSERT_TRUE(IsValid(created));
    EXPECT_EQ(FileOpen(path, kOpenRead | kShareDenyNone), kInvalidFile);
    FileClose(created);
    const FileHandle shared = FileCreate(path, kOpenReadWrite | kShareDenyNone);
    ASSERT_TRUE(IsValid(shared));
    const FileHandle reader = FileOpen(path, kOpenRead | kShareDenyNone);
    EXPECT_TRUE(IsValid(reader));
    FileClose(reader);
    FileClose(shared);
#endif
}

TEST(FileIo, FailuresGiveMinusOne) {
    TempDir dir;
    WriteText(dir / "f", "x");
    EXPECT_EQ(FileOpen(dir / "missing", kOpenRead), kInvalidFile);
    EXPECT_EQ(FileOpen(dir.Path(), kOpenRead), kInvalidFile);  // a folder is not a file
    EXPECT_EQ(FileCreate(dir.Path()), kInvalidFile);
    EXPECT_EQ(FileOpen(dir / "f", 0x3), kInvalidFile);  // no such access
    EXPECT_EQ(FileCreate(dir / "no-such-folder/f"), kInvalidFile);
    EXPECT_EQ(FileOpen("", kOpenRead), kInvalidFile);

    char c;
    EXPECT_EQ(FileRead(kInvalidFile, &c, 1), -1);
    EXPECT_EQ(FileWrite(kInvalidFile, &c, 1), -1);
    EXPECT_EQ(FileSeek(kInvalidFile, 0, kSeekBegin), -1);
    FileClose(kInvalidFile);  // harmless

    FileHandle h = FileOpen(dir / "f", kOpenRead);
    ASSERT_TRUE(IsValid(h));
    EXPECT_EQ(FileSeek(h, -1, kSeekBegin), -1);
    FileClose(h);
}

// With standard input closed the OS hands out descriptor 0 next; that must not come back as a
// handle, since 0 reads as invalid.
TEST(FileIo, DescriptorZeroIsNeverAHandle) {
#if defined(_WIN32)
    GTEST_SKIP() << "file handles on Windows are never 0; there is no descriptor 0 to reuse";
#else
    TempDir dir;
    WriteText(dir / "f", "x");
    int savedStdin = dup(0);
    ASSERT_GE(savedStdin, 0);
    close(0);
    FileHandle opened = FileOpen(dir / "f", kOpenRead);
    FileHandle created = FileCreate(dir / "g");
    dup2(savedStdin, 0);
    close(savedStdin);
    EXPECT_TRUE(IsValid(opened));
    EXPECT_TRUE(IsValid(created));
    char c = 0;
    EXPECT_EQ(FileRead(opened, &c, 1), 1);
    EXPECT_EQ(c, 'x');
    FileClose(opened);
    FileClose(created);
#endif
}

TEST(FileIo, QueryFileSizeTakesTheNameLiterally) {
    TempDir dir;
    WriteText(dir / "ab", "12345");
    WriteText(dir / ".hidden", "123");
    WriteText(dir / "empty", "");
    ASSERT_TRUE(CreateDir(dir / "folder"));
    struct Case {
        std::string name;
        std::int64_t size;
    } cases[] = {
        {"ab", 5},     {".hidden", 3}, {"empty", 0}, {"missing", 0},
        {"folder", 0}, {"a?", 0},      {"a*", 0},    {"*", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(QueryFileSize(dir / c.name), c.size) << c.name;
    EXPECT_EQ(QueryFileSize(""), 0);
#if !defined(_WIN32)
    // Windows names cannot hold '*'; here it is a plain character.
    WriteText(dir / "a*c", "1234567");
    EXPECT_EQ(QueryFileSize(dir / "a*c"), 7);
#endif
}

TEST(FileIo, CreateDirMakesTheLastLevelOnly) {
    TempDir dir;
    EXPECT_TRUE(CreateDir(dir / "one"));
    EXPECT_TRUE(DirectoryExists(dir / "one"));
    EXPECT_FALSE(CreateDir(dir / "one"));  // already there
    EXPECT_FALSE(CreateDir(dir / "two/three"));
    EXPECT_FALSE(DirectoryExists(dir / "two"));
    WriteText(dir / "file", "x");
    EXPECT_FALSE(CreateDir(dir / "file"));
    EXPECT_FALSE(CreateDir(""));
}

TEST(FileIo, ExistenceTestsAndSameFile) {
    TempDir dir;
    WriteText(dir / "f", "x");
    WriteText(dir / "g", "x");
    ASSERT_TRUE(MakeHardLink(dir / "f", dir / "hard"));

    EXPECT_TRUE(FileExists(dir / "f"));
    EXPECT_FALSE(FileExists(dir.Path()));
    EXPECT_FALSE(FileExists(dir / "missing"));
    EXPECT_TRUE(DirectoryExists(dir.Path()));
    EXPECT_FALSE(DirectoryExists(dir / "f"));

    EXPECT_TRUE(SameFile(dir / "f", dir / "hard"));
    EXPECT_TRUE(SameFile(dir / "f", dir / "./f"));
    EXPECT_TRUE(SameFile(dir.Path(), dir / "."));  // folders too
    EXPECT_FALSE(SameFile(dir / "f", dir / "g"));  // same contents, other file
    EXPECT_FALSE(SameFile(dir / "f", dir / "missing"));
    EXPECT_FALSE(SameFile(dir / "missing", dir / "missing"));
    // A file held exclusively is still recognised.
    const FileHandle held = FileCreate(dir / "g");
    ASSERT_TRUE(IsValid(held));
    EXPECT_TRUE(SameFile(dir / "g", dir / "./g"));
    FileClose(held);
}

TEST(FileIo, SameFileFollowsLinks) {
    TempDir dir;
    WriteText(dir / "f", "x");
    if (!MakeSymlink(dir / "f", dir / "link")) {
        GTEST_SKIP() << "no symbolic link can be made here";
    }
    EXPECT_TRUE(SameFile(dir / "f", dir / "link"));
    EXPECT_TRUE(FileExists(dir / "link"));
}

// Only regular files are opened: an open of a pipe with no writer would wait for one for
// ever, and a device takes writes without holding them.
TEST(FileIo, PipesAndDevicesAreRefusedWithoutBlocking) {
    TempDir dir;
#if defined(_WIN32)
    const std::string pipe =
        "\\\\.\\pipe\\corvane-file-io-" + std::to_string(GetCurrentProcessId());
    HANDLE server = CreateNamedPipeW(WideFromUtf8(pipe).c_str(), PIPE_ACCESS_DUPLEX,
                                     PIPE_TYPE_BYTE | PIPE_NOWAIT, PIPE_UNLIMITED_INSTANCES, 64, 64,
                                     0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    const std::string device = "NUL";
    const std::string deviceInFolder = dir / "nul";
    // Nothing here waits: a pipe or a device open returns at once on Windows.
    const auto unblock = [] {};
#else
    const std::string pipe = dir / "pipe.mp4";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::string device = "/dev/zero";
    const std::string deviceInFolder = "/dev/null";
    // Gives the pipe a writer and a reader so a blocked open ends.
    int unblocker = -1;
    const auto unblock = [&] { unblocker = open(pipe.c_str(), O_RDWR | O_NONBLOCK); };
#endif
    struct Case {
        const char* what;
        std::function<FileHandle()> open;
    };
    const Case cases[] = {
        {"open a pipe to read", [&] { return FileOpen(pipe, kOpenRead); }},
        {"open a pipe to write", [&] { return FileOpen(pipe, kOpenWrite); }},
        {"create over a pipe", [&] { return FileCreate(pipe); }},
        {"open a device", [&] { return FileOpen(device, kOpenRead); }},
        {"create over a device", [&] { return FileCreate(deviceInFolder); }},
        {"lock a device",
         [&] {
             bool busy = false;
             return FileCreateLocked(deviceInFolder, busy);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The reason is the opening thread's own.
        std::string reason;
        auto opened = std::async(std::launch::async, [&] {
            const FileHandle h = c.open();
            reason = LastFileError();
            return h;
        });
        if (opened.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            unblock();
            ADD_FAILURE() << "the open blocked";
            opened.wait();
        }
        EXPECT_EQ(opened.get(), kInvalidFile);
        EXPECT_FALSE(reason.empty());
    }
    EXPECT_FALSE(RegularFileExists(pipe));
    EXPECT_FALSE(RegularFileExists(device));
    EXPECT_FALSE(RegularFileExists(deviceInFolder));
    EXPECT_EQ(QueryFileSize(device), 0);
#if defined(_WIN32)
    // No open above took the pipe's instance: it still waits for its first client.
    EXPECT_FALSE(ConnectNamedPipe(server, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_LISTENING));
    CloseHandle(server);
#else
    EXPECT_TRUE(FileExists(pipe));
    if (unblocker >= 0) close(unblocker);
#endif
}

TEST(FileIo, LockedCreateIsExclusiveUntilClosedAlsoForOtherProcesses) {
    TempDir dir;
    const std::string path = dir / "joined.mp4.partial";
    WriteText(path, "left by a crashed run");
    bool busy = true;
    FileHandle held = FileCreateLocked(path, busy);
    ASSERT_TRUE(IsValid(held));
    EXPECT_FALSE(busy);
    EXPECT_EQ(QueryFileSize(path), 0);  // emptied once the lock was had
    ASSERT_EQ(FileWrite(held, "mine", 4), 4);

    // A second holder in this process is refused and changes nothing.
    FileHandle second = FileCreateLocked(path, busy);
    EXPECT_EQ(second, kInvalidFile);
    EXPECT_TRUE(busy);
#if defined(_WIN32)
    // The lock is the share mode, which the system checks for every open whatever process
    // makes it: the refusal above is the same one another process meets. Holding it also
    // keeps the file from being renamed by name, so the holder renames it through the lock.
    EXPECT_FALSE(FileRename(path, dir / "joined.mp4"));
#else
    // And one in another process.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        bool childBusy = false;
        const FileHandle h = FileCreateLocked(path, childBusy);
        _exit(!IsValid(h) && childBusy ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process got the lock";
    EXPECT_EQ(QueryFileSize(path), 4);

#endif
    // The holder puts the file in place and still holds it there; its old name is free.
    WriteText(dir / "joined.mp4", "an earlier join");
    ASSERT_TRUE(FileRenameLocked(held, path, dir / "joined.mp4"));
    EXPECT_FALSE(FileExists(path));
    EXPECT_EQ(QueryFileSize(dir / "joined.mp4"), 4);  // replaced what was there
    EXPECT_EQ(FileCreateLocked(dir / "joined.mp4", busy), kInvalidFile);
    EXPECT_TRUE(busy);
    EXPECT_TRUE(FileClose(held));
    // The name the holder left gets a new file.
    held = FileCreateLocked(path, busy);
    ASSERT_TRUE(IsValid(held));
    EXPECT_FALSE(SameFile(path, dir / "joined.mp4"));
    EXPECT_EQ(QueryFileSize(dir / "joined.mp4"), 4);
    FileClose(held);
}

// A final link is not followed, so the lock never empties a file elsewhere.
TEST(FileIo, LockedCreateRefusesAFinalLink) {
    TempDir dir;
    WriteText(dir / "elsewhere", "keep");
    if (!MakeSymlink(dir / "elsewhere", dir / "link")) {
        GTEST_SKIP() << "no symbolic link can be made here";
    }
    bool busy = true;
    EXPECT_EQ(FileCreateLocked(dir / "link", busy), kInvalidFile);
    EXPECT_FALSE(busy);
    EXPECT_EQ(QueryFileSize(dir / "elsewhere"), 4);
}

TEST(FileIo, ReopenedLockedFileIsWrittenWhileOthersStayRefused) {
    TempDir dir;
    const std::string path = dir / "joined.mp4.partial";
    bool busy = true;
    const FileHandle held = FileCreateLocked(path, busy);
    ASSERT_TRUE(IsValid(held));

    const FileHandle writer = FileReopenLocked(held, path, kOpenWrite | kShareDenyNone);
    ASSERT_TRUE(IsValid(writer));
    EXPECT_EQ(FileWrite(writer, "joined", 6), 6);
    const FileHandle reader = FileReopenLocked(held, path, kOpenReadWrite | kShareExclusive);
    ASSERT_TRUE(IsValid(reader));
    EXPECT_EQ(ReadAll(reader), "joined");  // from offset 0
    char c;
    EXPECT_EQ(FileRead(writer, &c, 1), -1);  // the access asked for, no more

    EXPECT_EQ(FileCreateLocked(path, busy), kInvalidFile);
    EXPECT_TRUE(busy);
#if defined(_WIN32)
    // Only here is the lock mandatory for plain opens too: they may read, not write.
    EXPECT_EQ(FileOpen(path, kOpenWrite | kShareDenyNone), kInvalidFile);
    const FileHandle other = FileOpen(path, kOpenRead | kShareDenyNone);
    EXPECT_TRUE(IsValid(other));
    FileClose(other);
#endif

    EXPECT_TRUE(FileClose(reader));
    EXPECT_TRUE(FileClose(writer));
    EXPECT_TRUE(FileClose(held));
    const FileHandle again = FileCreateLocked(path, busy);
    ASSERT_TRUE(IsValid(again));
    EXPECT_FALSE(busy);
    EXPECT_EQ(QueryFileSize(path), 0);
    FileClose(again);
}

TEST(FileIo, CloseFlushRenameAndDeleteReportFailures) {
    TempDir dir;
    FileHandle h = FileCreate(dir / "f");
    ASSERT_TRUE(IsValid(h));
    EXPECT_TRUE(FileFlush(h));
    EXPECT_TRUE(FileClose(h));
    EXPECT_FALSE(FileFlush(kInvalidFile));
    EXPECT_FALSE(FileClose(kInvalidFile));

    WriteText(dir / "other", "replaced");
    EXPECT_TRUE(FileRename(dir / "f", dir / "other"));  // replaces what was there
    EXPECT_EQ(QueryFileSize(dir / "other"), 0);
    EXPECT_FALSE(FileRename(dir / "f", dir / "g"));
#if defined(_WIN32)
    // The system's own words, in the system's language: one line without the trailing break.
    const std::string reason = LastFileError();
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(reason.find_first_of("\r\n"), std::string::npos) << reason;
    EXPECT_NE(reason.back(), ' ');
#else
    EXPECT_EQ(LastFileError(), std::strerror(ENOENT));
#endif
    EXPECT_TRUE(FileDelete(dir / "other"));
    EXPECT_FALSE(FileDelete(dir / "other"));
    EXPECT_TRUE(FlushFolder(dir.Path()));
    EXPECT_FALSE(FlushFolder(dir / "missing"));
}

// A rename through the lock that must not replace: refused when the name is taken, and the
// file stays held under its old name.
TEST(FileIo, LockedRenameWithoutReplacingLeavesATakenNameAlone) {
    TempDir dir;
    const std::string partial = dir / "joined.mp4.partial";
    bool busy = false;
    const FileHandle held = FileCreateLocked(partial, busy);
    ASSERT_TRUE(IsValid(held));
    const FileHandle writer = FileReopenLocked(held, partial, kOpenWrite | kShareDenyNone);
    ASSERT_EQ(FileWrite(writer, "new", 3), 3);
    ASSERT_TRUE(FileClose(writer));
    WriteText(dir / "joined.mp4", "earlier");

    EXPECT_FALSE(FileRenameLocked(held, partial, dir / "joined.mp4", false));
    EXPECT_EQ(QueryFileSize(dir / "joined.mp4"), 7);
    EXPECT_EQ(QueryFileSize(partial), 3);
    EXPECT_TRUE(FileRenameLocked(held, partial, dir / "joined (incomplete).mp4", false));
    EXPECT_EQ(QueryFileSize(dir / "joined (incomplete).mp4"), 3);
    EXPECT_FALSE(FileExists(partial));
    EXPECT_TRUE(FileClose(held));
}

TEST(FileIo, ReadOnlyFilesAreNotWritable) {
    TempDir dir;
    WriteText(dir / "f", "x");
    EXPECT_TRUE(FileWritable(dir / "f"));
    std::filesystem::permissions(PathFromUtf8(dir / "f"), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
#if !defined(_WIN32)
    // Nobody may write it: refused also to a caller whose privileges would let it write.
    std::filesystem::permissions(
        dir / "f", std::filesystem::perms::group_write | std::filesystem::perms::others_write,
        std::filesystem::perm_options::remove);
#endif
    EXPECT_FALSE(FileWritable(dir / "f"));
    EXPECT_FALSE(FileWritable(dir / "missing"));
    // Windows deletes no read-only file: writable again for the folder's removal.
    std::filesystem::permissions(PathFromUtf8(dir / "f"), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
}

// The test seam: the Nth counted call meets the fault, once or from then on.
TEST(FileIo, FaultSeamFailsTheNthCall) {
    TempDir dir;
    const FileHandle h = FileCreate(dir / "f");
    ASSERT_TRUE(IsValid(h));
    SetFileFaultPlan({FileFault::NoSpace, 2, true});
    EXPECT_EQ(FileWrite(h, "ab", 2), 2);
    EXPECT_EQ(FileWrite(h, "cd", 2), -1);
    EXPECT_FALSE(FileFlush(h));
    SetFileFaultPlan({FileFault::IoError, 1, false});
    EXPECT_FALSE(FileFlush(h));
    EXPECT_TRUE(FileFlush(h));  // once only
    EXPECT_EQ(FileFaultCalls(), 2u);
    SetFileFaultPlan({});
    EXPECT_TRUE(FileClose(h));
    EXPECT_EQ(QueryFileSize(dir / "f"), 2);
}

// FAT keeps a file's size in 32 bits; the others hold more than any join. An ordinary folder
// here is on one of those, or its limit cannot be told.
TEST(FileIo, LargestFileSizeIsFatsLimitOnFatOnly) {
    for (const char* fat : {"FAT", "FAT32", "vfat", "msdos"})
        EXPECT_EQ(LargestFileSizeForType(fat), 4294967295) << fat;
    for (const char* other : {"exFAT", "NTFS", "ext4", "tmpfs", ""})
        EXPECT_EQ(LargestFileSizeForType(other), -1) << other;
    TempDir dir;
    const std::int64_t here = LargestFileSize(dir.Path());
    EXPECT_TRUE(here == -1 || here == kFatLargestFile) << here;
    EXPECT_EQ(LargestFileSize(dir / "missing"), -1);
}

// Names are UTF-8 in the program; on Windows they must reach the system as the same UTF-16
// names, not through a code page.
TEST(FileIo, NonAsciiNamesWorkInEveryRoutine) {
    TempDir dir;
    const std::string folder = dir / FromU8(u8"Aufnahmen ü");
    ASSERT_TRUE(CreateDir(folder));
    EXPECT_TRUE(DirectoryExists(folder));
    const std::string names[] = {FromU8(u8"Kämera.mp4"), FromU8(u8"Камера.mp4"),
                                 FromU8(u8"カメラ.mp4")};
    const std::string separator = (dir / "").substr(dir.Path().size());
    for (const std::string& name : names) {
        const FileHandle h = FileCreate(folder + separator + name);
        ASSERT_TRUE(IsValid(h)) << name;
        EXPECT_EQ(FileWrite(h, name.data(), static_cast<std::int32_t>(name.size())),
                  static_cast<std::int32_t>(name.size()));
        EXPECT_TRUE(FileClose(h));
    }
    // The folder holds exactly these names.
    std::set<std::string> listed;
    for (const auto& entry : std::filesystem::directory_iterator(PathFromUtf8(folder)))
        listed.insert(Utf8FromPath(entry.path().filename()));
    EXPECT_EQ(listed, std::set<std::string>(std::begin(names), std::end(names)));

    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string path = folder + separator + name;
        EXPECT_TRUE(FileExists(path));
        EXPECT_TRUE(RegularFileExists(path));
        EXPECT_EQ(QueryFileSize(path), static_cast<std::int64_t>(name.size()));
        const FileHandle h = FileOpen(path, kOpenRead | kShareDenyWrite);
        ASSERT_TRUE(IsValid(h));
        EXPECT_EQ(ReadAll(h), name);
        FileClose(h);

        const std::string renamed = folder + separator + FromU8(u8"ß ") + name;
        ASSERT_TRUE(FileRename(path, renamed));
        EXPECT_FALSE(FileExists(path));
        EXPECT_TRUE(
            SameFile(renamed, folder + separator + "." + separator + FromU8(u8"ß ") + name));
        bool busy = true;
        const FileHandle held = FileCreateLocked(renamed, busy);
        ASSERT_TRUE(IsValid(held));
        EXPECT_EQ(QueryFileSize(renamed), 0);
        FileClose(held);
        EXPECT_TRUE(FileDelete(renamed));
        EXPECT_FALSE(FileExists(renamed));
    }
    EXPECT_TRUE(std::filesystem::is_empty(PathFromUtf8(folder)));
}

}  // namespace
}  // namespace corvane::platform
