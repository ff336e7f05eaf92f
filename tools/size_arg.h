#pragma once
// A size as the command line takes it (--max-size): whole bytes ("700000000"), or a number
// with a unit: K M G T count in powers of 1024 (also KiB MiB GiB TiB), KB MB GB TB in powers of
// 1000, as the system's own tools read them. A decimal fraction is allowed before a unit
// ("1.5G"); the result is rounded down to whole bytes.
#include <cstdint>
#include <optional>
#include <string>

namespace corvane::tools {

// The size in bytes; none for a text that is not a size, for 0, and for more than 8 EiB.
std::optional<std::int64_t> ParseSizeArg(const std::string& text);

}  // namespace corvane::tools
