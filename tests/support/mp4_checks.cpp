/*
 * Lists a file's top-level boxes by jumping from header to header without reading their contents,
 * and takes picture hashes from the text of ffmpeg's framemd5 output.
 */
#include "tests/support/mp4_checks.h"

#include <cstdint>
#include <fstream>
#include <sstream>

#include "tests/support/run_command.h"

namespace corvane::testsupport {

std::vector<std::string> TopBoxes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> boxes;
    for (;;) {
        unsigned char head[16];
        if (!in.read(reinterpret_cast<char*>(head), 8)) break;
        // A header is a big-endian 32-bit size and a four-character type. Size 1 means that the
        // real size follows the type in 64 bits, which makes the header 16 bytes.
        std::uint64_t size =
            (std::uint64_t{head[0]} << 24) | (head[1] << 16) | (head[2] << 8) | head[3];
        std::uint64_t headLength = 8;
        if (size == 1) {
            if (!in.read(reinterpret_cast<char*>(head + 8), 8)) break;
            size = 0;
            for (int i = 8; i < 16; ++i) size = (size << 8) | head[i];
            headLength = 16;
        }
        boxes.emplace_back(reinterpret_cast<char*>(head + 4), 4);
        // Size 0 means the box runs to the end of the file; it is listed, and the walk ends.
        if (size < headLength) break;
        // The size includes the header: a box of 24 with a header of 8 skips 16.
        in.seekg(static_cast<std::streamoff>(size - headLength), std::ios::cur);
    }
    return boxes;
}

std::vector<std::string> PictureHashes(const std::string& path) {
    const CommandResult r =
        RunCommand({"ffmpeg", "-v", "error", "-i", path, "-map", "0:v:0", "-f", "framemd5", "-"});
    std::vector<std::string> hashes;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        // Lines with # are framemd5's header; in the others the hash is the last field.
        if (line.empty() || line[0] == '#') continue;
        hashes.push_back(line.substr(line.rfind(',') + 1));
    }
    return hashes;
}

}  // namespace corvane::testsupport
