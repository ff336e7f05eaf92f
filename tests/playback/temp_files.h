#pragma once
// Files for the playback tests, named in UTF-8 on every OS as the library's callers name
// them: a fresh temporary folder, and the size changes the tests make to a file that the
// library may hold open.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace corvane::playback::testing {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // `name` may hold a subfolder that exists; the result is UTF-8.
    std::string Path(const std::string& name) const;
    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
    std::string MakeFolder(const std::string& name) const;

  private:
    std::filesystem::path path_;
};

// Cuts the file to `size` or grows it with zeros, also while another handle has it open.
bool ResizeFile(const std::string& path, std::uint64_t size);
// Grows the file to `size` as a sparse file: a hole that reads as zeros and takes no room.
// False when the folder's file system keeps no sparse files.
bool GrowSparse(const std::string& path, std::uint64_t size);

}  // namespace corvane::playback::testing
