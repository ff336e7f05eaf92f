#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it. Its path
// is UTF-8, like every path in the program.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/utf8_path.h"

#if defined(_WIN32)
#include <random>
#endif

namespace corvane::platform::testing {

class TempDir {
  public:
    TempDir() {
        const std::filesystem::path base = std::filesystem::temp_directory_path();
#if defined(_WIN32)
        // No mkdtemp: try fresh random names until one is made.
        std::random_device seed;
        std::mt19937 random(seed());
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            const std::filesystem::path candidate =
                base / ("corvane-" + std::to_string(random() % 1000000000u));
            std::error_code error;
            if (std::filesystem::create_directory(candidate, error))
                path_ = Utf8FromPath(candidate);
        }
        if (path_.empty()) std::abort();
#else
        std::string pattern = (base / "corvane-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
#endif
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(PathFromUtf8(path_), ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const {
        return path_;
    }
    std::string operator/(const std::string& name) const {
#if defined(_WIN32)
        return path_ + "\\" + name;
#else
        return path_ + "/" + name;
#endif
    }

  private:
    std::string path_;
};

}  // namespace corvane::platform::testing
