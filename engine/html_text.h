#pragma once
// Text from the user's disk (names, paths, the system's words) made safe to put into an HTML
// or SVG page: it always reads as text, never as markup.
#include <cstddef>
#include <string>

namespace corvane::engine {

// & < > " ' as character references; a control character other than tab and line break
// becomes U+FFFD, which no page may hold raw.
std::string HtmlEscape(const std::string& text);

// At most `max` characters of UTF-8 `text` (never cutting one), with "…" when cut.
std::string ShortenText(const std::string& text, std::size_t max);

}  // namespace corvane::engine
