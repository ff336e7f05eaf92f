/*
 * Wording for size limits, built in layers: the folder refusal puts the limit's words in brackets.
 */
#include "common/size_limit_text.h"

#include "common/cli_texts.h"
#include "platform/file_size_limit.h"

namespace corvane::common {

std::string SizeLimitWords(std::int64_t largest) {
    // A negative limit, not only -1, gets FAT's words; a limit one byte below FAT's is printed as
    // a size.
    if (largest < 0 || largest == platform::kFatLargestFile) return "FAT32 holds at most 4 GiB";
    return "it holds at most " + CliSize(largest);
}

std::string TooLargeText(const std::string& folder, std::int64_t largest) {
    return "the file system of " + folder + " cannot hold a file this large (" +
           SizeLimitWords(largest) + ")";
}

std::string ProcessLimitText(std::int64_t limit) {
    return "this program may write no file larger than " + CliSize(limit) +
           " (a file size limit set for it, such as ulimit -f)";
}

}  // namespace corvane::common
