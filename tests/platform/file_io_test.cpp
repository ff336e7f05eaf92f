#include "platform/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <string>

#include "temp_dir.h"

namespace corvane::platform {
namespace {

using testing::TempDir;

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string ReadAll(FileHandle h) {
    std::string text;
    char buffer[64];
    for (std::int32_t n; (n = FileRead(h, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    return text;
}

TEST(FileIo, OffsetsPastFourGigabytesAreSixtyFourBit) {
    TempDir dir;
    const std::string path = dir / "big.bin";
    constexpr std::int64_t kFiveGiB = 5LL << 30;
    FileHandle h = FileCreate(path);
    ASSERT_TRUE(IsValid(h));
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
    EXPECT_NE(fcntl(static_cast<int>(h), F_GETFD) & FD_CLOEXEC, 0);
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

TEST(FileIo, FailuresGiveMinusOne) {
    TempDir dir;
    WriteText(dir / "f", "x");
    EXPECT_EQ(FileOpen(dir / "missing", kOpenRead), kInvalidFile);
    EXPECT_EQ(FileOpen(dir.Path(), kOpenRead), kInvalidFile);  // a folder is not a file
    EXPECT_EQ(FileOpen(dir / "f", 0x3), kInvalidFile);         // no such access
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
}

TEST(FileIo, QueryFileSizeTakesTheNameLiterally) {
    TempDir dir;
    WriteText(dir / "ab", "12345");
    WriteText(dir / ".hidden", "123");
    WriteText(dir / "empty", "");
    WriteText(dir / "a*c", "1234567");
    ASSERT_TRUE(CreateDir(dir / "folder"));
    struct Case {
        std::string name;
        std::int64_t size;
    } cases[] = {
        {"ab", 5},  {".hidden", 3}, {"empty", 0}, {"missing", 0}, {"folder", 0},
        {"a*c", 7}, {"a?", 0},      {"a*", 0},    {"*", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(QueryFileSize(dir / c.name), c.size) << c.name;
    EXPECT_EQ(QueryFileSize(""), 0);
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
    ASSERT_EQ(symlink((dir / "f").c_str(), (dir / "link").c_str()), 0);
    ASSERT_EQ(link((dir / "f").c_str(), (dir / "hard").c_str()), 0);

    EXPECT_TRUE(FileExists(dir / "f"));
    EXPECT_FALSE(FileExists(dir.Path()));
    EXPECT_FALSE(FileExists(dir / "missing"));
    EXPECT_TRUE(DirectoryExists(dir.Path()));
    EXPECT_FALSE(DirectoryExists(dir / "f"));

    EXPECT_TRUE(SameFile(dir / "f", dir / "link"));
    EXPECT_TRUE(SameFile(dir / "f", dir / "hard"));
    EXPECT_TRUE(SameFile(dir / "f", dir.Path() + "/./f"));
    EXPECT_FALSE(SameFile(dir / "f", dir / "g"));  // same contents, other file
    EXPECT_FALSE(SameFile(dir / "f", dir / "missing"));
    EXPECT_FALSE(SameFile(dir / "missing", dir / "missing"));
}

// Only regular files are opened: an open of a pipe with no writer would wait for one for
// ever, and a device takes writes without holding them.
TEST(FileIo, PipesAndDevicesAreRefusedWithoutBlocking) {
    TempDir dir;
    const std::string fifo = dir / "pipe.mp4";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* what;
        std::function<FileHandle()> open;
    };
    const Case cases[] = {
        {"open a pipe to read", [&] { return FileOpen(fifo, kOpenRead); }},
        {"open a pipe to write", [&] { return FileOpen(fifo, kOpenWrite); }},
        {"create over a pipe", [&] { return FileCreate(fifo); }},
        {"open a device", [&] { return FileOpen("/dev/zero", kOpenRead); }},
        {"create over a device", [&] { return FileCreate("/dev/null"); }},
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
            // Blocked in the open: give it a writer and a reader so the test can end.
            const int unblockWrite = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
            ADD_FAILURE() << "the open blocked";
            opened.wait();
            close(unblockWrite);
        }
        EXPECT_EQ(opened.get(), kInvalidFile);
        EXPECT_FALSE(reason.empty());
    }
    EXPECT_FALSE(RegularFileExists(fifo));
    EXPECT_TRUE(FileExists(fifo));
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

    // A second holder in this process, and one in another process, are refused and change
    // nothing.
    FileHandle second = FileCreateLocked(path, busy);
    EXPECT_EQ(second, kInvalidFile);
    EXPECT_TRUE(busy);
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

    // A holder that renamed the file away before letting go: the name gets a new file.
    ASSERT_TRUE(FileRename(path, dir / "joined.mp4"));
    EXPECT_TRUE(FileClose(held));
    held = FileCreateLocked(path, busy);
    ASSERT_TRUE(IsValid(held));
    EXPECT_FALSE(SameFile(path, dir / "joined.mp4"));
    EXPECT_EQ(QueryFileSize(dir / "joined.mp4"), 4);
    FileClose(held);

    // A final link is not followed, so the lock never empties a file elsewhere.
    WriteText(dir / "elsewhere", "keep");
    ASSERT_EQ(symlink((dir / "elsewhere").c_str(), (dir / "link").c_str()), 0);
    EXPECT_EQ(FileCreateLocked(dir / "link", busy), kInvalidFile);
    EXPECT_FALSE(busy);
    EXPECT_EQ(QueryFileSize(dir / "elsewhere"), 4);
}

TEST(FileIo, CloseFlushRenameAndDeleteReportFailures) {
    TempDir dir;
    FileHandle h = FileCreate(dir / "f");
    ASSERT_TRUE(IsValid(h));
    EXPECT_TRUE(FileFlush(h));
    EXPECT_TRUE(FileClose(h));
    EXPECT_FALSE(FileFlush(kInvalidFile));
    EXPECT_FALSE(FileClose(kInvalidFile));

    EXPECT_TRUE(FileRename(dir / "f", dir / "g"));
    EXPECT_FALSE(FileRename(dir / "f", dir / "g"));
    EXPECT_EQ(LastFileError(), std::strerror(ENOENT));
    EXPECT_TRUE(FileDelete(dir / "g"));
    EXPECT_FALSE(FileDelete(dir / "g"));
    EXPECT_TRUE(FlushFolder(dir.Path()));
    EXPECT_FALSE(FlushFolder(dir / "missing"));
}

}  // namespace
}  // namespace corvane::platform
