#pragma once
// The window's words for a join in parts: the question that offers it where the drive cannot
// hold the whole join, the refusal of a recording no part can hold, and what became of the
// parts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane::common {

// "The joined file would be 4482Mb, and the file system of FOLDER cannot hold a file this
// large (FAT32 holds at most 4 GiB). Join the recordings in 3 parts instead? ..."
std::string PartsQuestionText(const std::string& totalText, const std::string& folder,
                              std::int64_t largestFile, std::size_t parts,
                              const std::string& firstPath, const std::string& secondPath);

// A recording larger than the file system holds: no part can hold it.
std::string RecordingOverLimitWindowText(const std::string& path, const std::string& sizeText,
                                         const std::string& folder, std::int64_t largestFile);

struct PartLine {
    std::string path;  // where the part's join is (or was to be)
    std::size_t recordings = 0;
    std::string sizeText;  // empty when nothing of it was written
    bool started = false;
    bool complete = false;
};
// "The join is in 3 parts:" and a line for each: its file, its recordings and its size, or
// what became of it.
std::string PartsSummaryText(const std::vector<PartLine>& parts);

}  // namespace corvane::common
