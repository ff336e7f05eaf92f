#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace corvane::playback {

// Every pack's SCR base (33-bit, 90 kHz) in file order, by the library's own parser; the
// header is skipped when present. Empty when the file cannot be read.
std::vector<std::uint64_t> ReadPackClocks(const std::string& path);

}  // namespace corvane::playback
