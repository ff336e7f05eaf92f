/*
 * Supplies engine tests with byte buffers of known content, whole-file reads and writes, and a
 * temporary folder per test. Paths pass between them as UTF-8 strings and are converted where the
 * file system is called. A ScratchDir must outlive the use of the files under it, because its
 * destructor deletes the folder with its contents.
 */
#pragma once
// Scratch folders and files for engine tests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/utf8_path.h"

namespace corvane::enginetest {

using Bytes = std::vector<std::uint8_t>;
using platform::PathFromUtf8;
using platform::Utf8FromPath;

// Bytes that differ from file to file and from offset to offset.
inline Bytes Pattern(std::size_t size, std::uint8_t seed) {
    Bytes out(size);
    // The i / 251 term breaks the 256-byte cycle of i * 7: with seed 1, offset 0 gives 1 and
    // offset 256 gives 2.
    for (std::size_t i = 0; i < size; ++i)
        out[i] = static_cast<std::uint8_t>(seed + i * 7 + i / 251);
    return out;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes Slice(const Bytes& b, std::size_t from, std::size_t count = SIZE_MAX) {
    // Needs from <= b.size(), as the subtraction is unsigned; a count past the end is cut to what
    // is left.
    count = std::min(count, b.size() - from);
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from),
                 b.begin() + static_cast<std::ptrdiff_t>(from + count));
}

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(PathFromUtf8(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline Bytes ReadBytes(const std::string& path) {
    std::ifstream in(PathFromUtf8(path), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh folder for one test, removed afterwards.
class ScratchDir {
  public:
    ScratchDir() {
        // Null outside a running test, so build a ScratchDir only in a test or its fixture.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        for (char& c : name) {
            if (c == '/') c = '_';
        }
        path_ = std::filesystem::temp_directory_path() /
                ("corvane-engine-" + name + "-" + std::to_string(::getpid()));
        // Process ids are reused, so a folder left under the same name is cleared first.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string Path() const { return Utf8FromPath(path_); }
    std::string File(const std::string& name) const {
        return Utf8FromPath(path_ / PathFromUtf8(name));
    }

  private:
    std::filesystem::path path_;
};

}  // namespace corvane::enginetest
