/*
 * Produces the pieces of JSON that the reports put together: quoted strings, numbers with three
 * decimals, and null. JsonString goes through its input from the left and hands a byte of 0x80 or
 * more to a UTF-8 check, which tells whether to copy a whole sequence or escape that single byte.
 * The output is therefore valid UTF-8 even when a name is not.
 */
#include "tools/json_text.h"

#include <cstdio>

namespace corvane::tools {

namespace {

// The length of the valid UTF-8 sequence of two or more bytes starting at `i`, 0 when there
// is none.
std::size_t Utf8Sequence(const std::string& s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    std::size_t length = 0;
    std::uint32_t code = 0;
    std::uint32_t least = 0;
    // The lead byte fixes the length, and `least` is the smallest code point that needs that
    // length. E2 82 AC gives 0x20AC, above 0x800, and returns 3; E0 80 80 gives 0 and is refused
    // as overlong.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        code = b0 & 0x1F;
        least = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        code = b0 & 0x0F;
        least = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        code = b0 & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    // Checked before the loop, so a sequence cut off at the end of the text is not read past it.
    if (i + length > s.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

void AppendByteEscape(std::string& out, unsigned char c) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", c);
    out += escape;
}

}  // namespace

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            if (const std::size_t n = Utf8Sequence(text, i); n > 0) {
                out.append(text, i, n);
                i += n;
            } else {
                AppendByteEscape(out, c);
                // Steps over one byte only, so a valid sequence right after a stray byte is still
                // found.
                ++i;
            }
            continue;
        }
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    AppendByteEscape(out, c);
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
    return out + "\"";
}

std::string JsonSeconds(std::optional<double> seconds) {
    if (!seconds) return "null";
    char text[48];
    std::snprintf(text, sizeof text, "%.3f", *seconds);
    return text;
}

std::string JsonStringOrNull(const std::optional<std::string>& text) {
    return text ? JsonString(*text) : "null";
}

}  // namespace corvane::tools
