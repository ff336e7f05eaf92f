#pragma once
// The words for a file system that cannot hold the joined file: a refusal before the run, and
// a write the file system refused during it.
#include <cstdint>
#include <string>

namespace corvane::common {

// "FAT32 holds at most 4 GiB" for FAT's limit, else "it holds at most SIZE".
std::string SizeLimitWords(std::int64_t largest);

// "the file system of FOLDER cannot hold a file this large (FAT32 holds at most 4 GiB)"; a
// write refused as too large (EFBIG) is told in these words. `largest` -1 (unknown) is told as
// FAT's, the limit a user meets.
std::string TooLargeText(const std::string& folder, std::int64_t largest = -1);

// "this program may write no file larger than SIZE (a file size limit set for it, such as
// ulimit -f)": a write refused as too large where the file system has no such limit.
std::string ProcessLimitText(std::int64_t limit);

}  // namespace corvane::common
