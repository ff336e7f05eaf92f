#pragma once
// The short size text that the main window shows for the listed total.
#include <cstdint>
#include <string>

namespace corvane::common {

// Bytes up to 51200 stay in bytes, then kilobytes, and above 2048 Kb megabytes (truncating);
// the digits are followed directly by "Byte", "Kb" or "Mb".
std::string FormatSize(std::int64_t bytes);

}  // namespace corvane::common
