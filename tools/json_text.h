#pragma once
// JSON text for corvane-join's reports.
#include <cstdint>
#include <optional>
#include <string>

namespace corvane::tools {

// `text` as a JSON string, quotes included. Valid UTF-8 is kept as it is; '"', '\' and the
// control characters are escaped; a byte that is not part of valid UTF-8 (overlong forms,
// surrogates and code points above U+10FFFF count as invalid) becomes \u00XX of that byte.
std::string JsonString(const std::string& text);

// A number with three decimals, or null.
std::string JsonSeconds(std::optional<double> seconds);
// A string, or null.
std::string JsonStringOrNull(const std::optional<std::string>& text);

}  // namespace corvane::tools
