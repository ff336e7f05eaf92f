// A path longer than Windows' MAX_PATH (260) works in the platform's file routines and in the
// library's file source, as any path does on Linux.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/wide_text.h"
#include "playback/file_source.h"
#include "tests/platform/temp_dir.h"

namespace corvane {
namespace {

TEST(LongPath, FoldersAndFilesBeyondMaxPath) {
    platform::testing::TempDir dir;
    // Folders of 60 characters until the file's path passes 300 characters.
    std::string folder = dir.Path();
    std::vector<std::string> made;
    while (folder.size() < 260) {
        folder += platform::kPathSeparator + std::string(60, 'f');
        ASSERT_TRUE(platform::CreateDir(folder)) << folder.size() << ": ";
        ASSERT_TRUE(platform::DirectoryExists(folder));
        made.push_back(folder);
    }
    const std::string file = folder + platform::kPathSeparator + std::string(40, 'k') + ".mp4";
    ASSERT_GT(file.size(), 300u);

    const platform::FileHandle out = platform::FileCreate(file);
    ASSERT_NE(out, platform::kInvalidFile);
    const std::string bytes = "joined across a long path";
    EXPECT_EQ(platform::FileWrite(out, bytes.data(), static_cast<std::int32_t>(bytes.size())),
              static_cast<std::int32_t>(bytes.size()));
    EXPECT_TRUE(platform::FileClose(out));
    EXPECT_TRUE(platform::RegularFileExists(file));
    EXPECT_EQ(platform::QueryFileSize(file), static_cast<std::int64_t>(bytes.size()));

    // The library reads it through its own file source.
    std::unique_ptr<playback::FileSource> source = playback::FileSource::Open(file);
    ASSERT_NE(source, nullptr);
    std::string read(bytes.size(), '\0');
    EXPECT_EQ(source->Read(0, reinterpret_cast<std::uint8_t*>(read.data()), read.size()),
              static_cast<long>(bytes.size()));
    EXPECT_EQ(read, bytes);
    source.reset();  // Windows removes no file that is still open
    // The destination's checks: writable, and no run holds it.
    EXPECT_TRUE(platform::FileWritable(file));
    EXPECT_FALSE(platform::FileLockHeld(file));

    const std::string renamed = file + ".partial";
    EXPECT_TRUE(platform::FileRename(file, renamed));
    EXPECT_TRUE(platform::FileExists(renamed));
    EXPECT_FALSE(platform::FileExists(file));
    // A partial file's life: locked, seen as held, put in place through the lock.
    bool busy = true;
    const platform::FileHandle lock = platform::FileCreateLocked(renamed, busy);
    ASSERT_NE(lock, platform::kInvalidFile);
    EXPECT_FALSE(busy);
    EXPECT_TRUE(platform::FileLockHeld(renamed));
    EXPECT_TRUE(platform::FileRenameLocked(lock, renamed, file, false));
    EXPECT_TRUE(platform::FileClose(lock));
    EXPECT_TRUE(platform::FileExists(file));
    EXPECT_FALSE(platform::FileExists(renamed));
    EXPECT_TRUE(platform::FileDelete(file));
    EXPECT_FALSE(platform::FileExists(file));
#if defined(_WIN32)
    // The temporary folder's own clean-up uses the plain form, too short for this tree.
    for (auto level = made.rbegin(); level != made.rend(); ++level)
        EXPECT_TRUE(RemoveDirectoryW(platform::WidePath(*level).c_str())) << *level;
#endif
}

}  // namespace
}  // namespace corvane
