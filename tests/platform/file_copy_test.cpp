// The kernel copy between two open files: it copies at both positions and moves them on, or
// copies nothing and says so, leaving the caller to read and write.
#include "platform/file_copy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#if !defined(_WIN32)
#include <stdlib.h>
#endif

#include "platform/file_io.h"
#include "platform/paths.h"
#include "tests/platform/temp_dir.h"

namespace corvane::platform {
namespace {

using testing::TempDir;

std::string Bytes(std::size_t n) {
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    return bytes;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(PathFromUtf8(path), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Copies `source` into a new file under `folder` as the merge worker does: the kernel where it
// copies, else reads and writes, chunk by chunk from offset `skip` on.
std::string CopyAsTheWorkerDoes(const std::string& source, const std::string& folder,
                                std::int64_t skip, int& kernelChunks) {
    const std::string dest = folder + kPathSeparator + "copy.bin";
    const FileHandle from = FileOpen(source, kOpenRead);
    const FileHandle to = FileCreate(dest);
    EXPECT_TRUE(IsValid(from) && IsValid(to));
    EXPECT_EQ(FileSeek(from, skip, kSeekBegin), skip);
    char buffer[1000];
    kernelChunks = 0;
    for (;;) {
        std::int32_t got = FileCopyRange(from, to, sizeof buffer);
        if (got > 0) {
            ++kernelChunks;
            continue;
        }
        got = FileRead(from, buffer, sizeof buffer);
        if (got <= 0) break;
        EXPECT_EQ(FileWrite(to, buffer, got), got);
    }
    EXPECT_TRUE(FileClose(from));
    EXPECT_TRUE(FileClose(to));
    return ReadAll(dest);
}

TEST(FileCopyRange, CopiesAtBothPositionsOrLeavesThemForReadAndWrite) {
    TempDir dir;
    const std::string bytes = Bytes(10'500);
    const std::string source = dir / "source.bin";
    std::ofstream(PathFromUtf8(source), std::ios::binary) << bytes;

    int kernelChunks = 0;
    EXPECT_EQ(CopyAsTheWorkerDoes(source, dir.Path(), 40, kernelChunks), bytes.substr(40));
#if defined(_WIN32)
    EXPECT_EQ(kernelChunks, 0) << "Windows has no such copy";
#else
    EXPECT_EQ(kernelChunks, 11) << "the kernel copies within one file system";
#endif
#if !defined(_WIN32)
    // Across file systems (tmpfs) the kernel may refuse; the bytes are the same either way.
    char other[] = "/dev/shm/corvane-copy-XXXXXX";
    if (mkdtemp(other) != nullptr) {
        EXPECT_EQ(CopyAsTheWorkerDoes(source, other, 0, kernelChunks), bytes);
        std::filesystem::remove_all(other);
    }
#endif
    EXPECT_EQ(FileCopyRange(kInvalidFile, kInvalidFile, 10), -1);
}

}  // namespace
}  // namespace corvane::platform
