/*
 * Builds a new string from UTF-8 text, either with markup characters and control bytes replaced or
 * cut at a character boundary, and leaves the input as it was.
 */
#include "engine/html_text.h"

namespace corvane::engine {

std::string HtmlEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        // Bytes are judged one at a time; those of a multi-byte character are all 0x80 or above
        // and pass through unchanged.
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                if ((static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') ||
                    c == '\x7f') {
                    out += "\xEF\xBF\xBD";
                } else {
                    out += c;
                }
        }
    }
    return out;
}

std::string ShortenText(const std::string& text, std::size_t max) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A byte that does not continue a character starts one.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        // The limit is tested when a further character starts, so a text of exactly max characters
        // comes back whole.
        if (characters == max) return text.substr(0, i) + "\xE2\x80\xA6";
        ++characters;
    }
    return text;
}

}  // namespace corvane::engine
