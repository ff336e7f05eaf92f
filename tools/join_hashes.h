#pragma once
// --hash sha256: the checksums of a run, computed while its bytes pass (nothing is read
// again): each recording as the run read it, and the joined file as it was written.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/byte_tap.h"
#include "tools/sha256.h"

namespace corvane::tools {

// What the checksums came to, once the run has ended.
struct HashReport {
    std::string joined;  // the joined file's SHA-256 (hex); empty when no joined file is kept;
                         // empty when no joined file is kept
    std::int64_t joinedBytes = 0;
    std::string joinedPath;  // where it is, filled in by the front end
    std::string mp4;         // the standard MP4's SHA-256, read once it is in place; empty
                             // when none was kept
    // Per recording in join order: its SHA-256 when the run read the whole file, in order
    // from its first byte to its listed size; nothing when it was left out, cut short, or
    // read only in part.
    std::vector<std::optional<std::string>> sources;
};

class JoinHashes final : public engine::ByteTap {
  public:
    explicit JoinHashes(std::vector<std::int64_t> listedSizes);

    void SourceRead(std::size_t index, std::int64_t offset, const void* data,
                    std::size_t size) override;
    void Written(const void* data, std::size_t size) override;

    // Ends the hashes; once, after the run.
    HashReport Finish();

  private:
    struct Source {
        std::unique_ptr<Sha256> hash;
        std::int64_t next = 0;  // the offset the next bytes must start at
        bool inOrder = true;
    };
    std::vector<std::int64_t> listedSizes_;
    std::vector<Source> sources_;
    Sha256 joined_;
    std::int64_t joinedBytes_ = 0;
};

// The sidecar in sha256sum's format: the digest, two blanks and the joined file's name (the
// name only, so that `sha256sum -c` checks it in the folder the two are handed over in). A
// name holding a line break or a backslash is escaped as sha256sum escapes it.
std::string Sha256SidecarLine(const std::string& digest, const std::string& name);

// The SHA-256 of the file at `path`, read once; empty when it cannot be read.
std::string FileSha256(const std::string& path);
// Lower-case hex of `size` bytes.
std::string HexText(const unsigned char* bytes, std::size_t size);

}  // namespace corvane::tools
