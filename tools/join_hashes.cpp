/*
 * Computes SHA-256 digests, either from a run's bytes as they pass (JoinHashes) or by reading a
 * file from disk (FileSha256), and forms their text. SourceRead and Written feed separate hashes,
 * which Finish closes into one HashReport. Nothing here locks, so Finish has to wait until the
 * last of those calls has returned.
 */
#include "tools/join_hashes.h"

#include <vector>

#include "platform/file_io.h"

namespace corvane::tools {

// sources_ is sized from the member, since the parameter has been moved from by then; this needs
// listedSizes_ declared before sources_.
JoinHashes::JoinHashes(std::vector<std::int64_t> listedSizes)
    : listedSizes_(std::move(listedSizes)), sources_(listedSizes_.size()) {}

void JoinHashes::SourceRead(std::size_t index, std::int64_t offset, const void* data,
                            std::size_t size) {
    if (index >= sources_.size()) return;
    Source& source = sources_[index];
    // A checksum is only worth giving for the file's bytes in order: a gap or a second read
    // of the same bytes spoils it.
    if (!source.inOrder) return;
    // After 100 bytes from offset 0, next is 100: a read at 50 or at 120 ends this recording's
    // hash for good, as bytes once hashed cannot be taken back.
    if (offset != source.next) {
        source.inOrder = false;
        return;
    }
    if (!source.hash) source.hash = std::make_unique<Sha256>();
    source.hash->Update(data, size);
    source.next += static_cast<std::int64_t>(size);
}

void JoinHashes::Written(const void* data, std::size_t size) {
    joined_.Update(data, size);
    joinedBytes_ += static_cast<std::int64_t>(size);
}

HashReport JoinHashes::Finish() {
    HashReport report;
    report.joined = joined_.HexDigest();
    report.joinedBytes = joinedBytes_;
    for (std::size_t i = 0; i < sources_.size(); ++i) {
        Source& source = sources_[i];
        // Order alone does not prove a full read: a file listed with 1000 bytes and read up to 600
        // leaves next at 600 and gets no digest. One never read has no hash object.
        const bool whole = source.hash && source.inOrder && source.next == listedSizes_[i];
        report.sources.push_back(whole ? std::optional(source.hash->HexDigest()) : std::nullopt);
    }
    return report;
}

std::string FileSha256(const std::string& path) {
    const platform::FileHandle file =
        platform::FileOpen(path, platform::kOpenRead | platform::kShareDenyNone);
    if (!platform::IsValid(file)) return {};
    Sha256 hash;
    std::vector<unsigned char> block(std::size_t{1} << 20);
    std::int32_t got = 0;
    while ((got = platform::FileRead(file, block.data(), static_cast<std::int32_t>(block.size()))) >
           0)
        hash.Update(block.data(), static_cast<std::size_t>(got));
    platform::FileClose(file);  // only read
    // A negative count is a failed read; the digest of the bytes before it would pass for the
    // whole file's, so it is dropped.
    return got < 0 ? std::string() : hash.HexDigest();
}

std::string Sha256SidecarLine(const std::string& digest, const std::string& name) {
    std::string escaped;
    bool escapes = false;
    for (const char c : name) {
        if (c == '\\') {
            escaped += "\\\\";
            escapes = true;
        } else if (c == '\n') {
            escaped += "\\n";
            escapes = true;
        } else {
            escaped += c;
        }
    }
    // The backslash in front marks the name as escaped: a\b is written as a\\b, on a line that
    // starts with a backslash before the digest.
    return (escapes ? "\\" : "") + digest + "  " + escaped + "\n";
}

std::string HexText(const unsigned char* bytes, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

}  // namespace corvane::tools
