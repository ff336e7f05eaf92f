#pragma once
// Test support for the standard MP4: its top-level boxes as the file lays them out, and the
// decoded pictures of any recording as an independent decoder (ffmpeg) gives them.
#include <string>
#include <vector>

namespace corvane::testsupport {

// The types of the top-level boxes of an ISO media file, in file order.
std::vector<std::string> TopBoxes(const std::string& path);

// The hash of every decoded picture of the first video stream, in order.
std::vector<std::string> PictureHashes(const std::string& path);

}  // namespace corvane::testsupport
