#pragma once
// How much room a UTF-8 text takes on a terminal: East Asian wide characters take two
// columns, combining marks none, everything else one.
#include <cstddef>
#include <string>

namespace corvane::tools {

// The columns one character takes (0, 1 or 2).
std::size_t CharColumns(char32_t c);
// The columns a UTF-8 text takes; a byte that is not part of valid UTF-8 takes one.
std::size_t TextColumns(const std::string& text);
// The longest start of `text` within `columns`, never cutting a character in two.
std::string CutToColumns(const std::string& text, std::size_t columns);
// `text` within `columns`, its middle given up for "...".
std::string ShortenMiddle(const std::string& text, std::size_t columns);
// `text` safe to print on a terminal: control characters (which could move the cursor or
// change the terminal's state) and bytes that are not valid UTF-8 become "?".
std::string PrintableText(const std::string& text);

}  // namespace corvane::tools
