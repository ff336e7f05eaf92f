#pragma once
// A small text file the program writes beside a joined file (the checksum sidecar, the
// hand-over report): written under "PATH.partial", flushed, and renamed over PATH, so a
// half-written one is never taken for the file.
#include <string>

namespace corvane::engine {

// Empty when written; else the trouble in words, and no partial file is left.
std::string WriteTextFile(const std::string& path, const std::string& text);

}  // namespace corvane::engine
