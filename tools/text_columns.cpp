/*
 * Measures, cuts and cleans UTF-8 text by the columns it takes on a terminal. Glyphs splits a text
 * into characters, and the measuring, cutting and cleaning functions all walk that list, so they
 * agree on where a character starts and on what a bad byte is. Widths come from two range tables.
 * Nothing is kept between calls.
 */
#include "tools/text_columns.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace corvane::tools {

namespace {

// One character of a UTF-8 text: where it is, and its code (none for a stray byte).
struct Glyph {
    std::size_t offset = 0;
    std::size_t length = 1;
    char32_t code = 0;
    bool valid = false;
};

// The glyphs cover the text in order without gaps, so an offset is a place where the text may be
// cut. A sequence that fails a test gives one invalid glyph of one byte, and decoding resumes at
// the next byte: E4 B8 41 gives two invalid glyphs, then "A".
std::vector<Glyph> Glyphs(const std::string& text) {
    std::vector<Glyph> glyphs;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        Glyph g;
        g.offset = i;
        // 0 marks a byte that cannot begin a character: a continuation byte (80 to BF) or F8 and
        // above.
        const std::size_t length = lead < 0x80           ? 1
                                   : (lead >> 5) == 0x06 ? 2
                                   : (lead >> 4) == 0x0E ? 3
                                   : (lead >> 3) == 0x1E ? 4
                                                         : 0;
        char32_t code = length == 1   ? lead
                        : length == 2 ? lead & 0x1F
                        : length == 3 ? lead & 0x0F
                                      : lead & 0x07;
        // Tested before the loop reads ahead, so a sequence cut off by the end of the text is not
        // read past it.
        bool valid = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms and surrogates are not characters either.
        static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        // kLeast is indexed by length: C0 80 decodes to 0, below the 0x80 that two bytes must
        // reach, and is refused. F4 90 80 80 gives 0x110000, above the last code point.
        valid = valid && code >= kLeast[length] && code <= 0x10FFFF &&
                !(code >= 0xD800 && code <= 0xDFFF);
        if (valid) {
            g.length = length;
            g.code = code;
            g.valid = true;
        }
        glyphs.push_back(g);
        i += g.length;
    }
    return glyphs;
}

std::size_t Columns(const Glyph& g) {
    return g.valid ? CharColumns(g.code) : 1;
}

// Both ends belong to the range.
struct Range {
    char32_t first, last;
};

// Combining marks, joiners and variation selectors: drawn on the character before.
constexpr Range kZeroWidth[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489},  {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},
    {0x0E31, 0x0E31}, {0x0E34, 0x0E3A},  {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
    {0x200B, 0x200F}, {0x20D0, 0x20FF},  {0x302A, 0x302D}, {0x3099, 0x309A}, {0xFE00, 0xFE0F},
    {0xFE20, 0xFE2F}, {0xE0100, 0xE01EF}};

// East Asian wide and fullwidth characters, and the pictographs terminals draw wide.
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
    {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x303E},
    {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
    {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4},
    {0x17000, 0x18AFF}, {0x1B000, 0x1B2FF}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F251}, {0x1F300, 0x1F64F},
    {0x1F680, 0x1F6FF}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD},
    {0x30000, 0x3FFFD}};

template <std::size_t N>
bool In(const Range (&ranges)[N], char32_t c) {
    return std::any_of(std::begin(ranges), std::end(ranges),
                       [c](const Range& r) { return c >= r.first && c <= r.last; });
}

bool IsControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

}  // namespace

// Zero width is asked first because the tables overlap: 0x3099 also lies in the wide range 0x3041
// to 0x33FF and would otherwise count as 2.
std::size_t CharColumns(char32_t c) {
    if (In(kZeroWidth, c)) return 0;
    return In(kWide, c) ? 2 : 1;
}

std::size_t TextColumns(const std::string& text) {
    std::size_t columns = 0;
    for (const Glyph& g : Glyphs(text)) columns += Columns(g);
    return columns;
}

// Marks of zero width after the last character that fits stay with it. A wide character that would
// cross the limit is left out whole, so the result can be a column short.
std::string CutToColumns(const std::string& text, std::size_t columns) {
    std::size_t used = 0;
    for (const Glyph& g : Glyphs(text)) {
        used += Columns(g);
        if (used > columns) return text.substr(0, g.offset);
    }
    return text;
}

std::string ShortenMiddle(const std::string& text, std::size_t columns) {
    const std::size_t have = TextColumns(text);
    if (have <= columns) return text;
    // No room for text beside the dots. This also keeps the unsigned subtraction below from
    // wrapping.
    if (columns <= 3) return CutToColumns(text, columns);
    // "abcdefghij" in 8 columns: keep is 5, the tail may take 2 ("ij"), the head gets 3, giving
    // "abc...ij".
    const std::size_t keep = columns - 3;
    // The tail: characters from the end while they fit in half the room; the head takes the
    // rest (also a column a wide character left over).
    const std::vector<Glyph> glyphs = Glyphs(text);
    std::size_t tailFrom = text.size();
    std::size_t tailUsed = 0;
    for (auto g = glyphs.rbegin(); g != glyphs.rend(); ++g) {
        if (tailUsed + Columns(*g) > keep / 2) break;
        tailUsed += Columns(*g);
        tailFrom = g->offset;
    }
    // Head and tail cannot overlap, since together they take at most keep columns and the text is
    // wider than that. When no character fits the tail, tailFrom is still the text's end and the
    // head gets all of keep.
    return CutToColumns(text, keep - tailUsed) + "..." + text.substr(tailFrom);
}

// Each replaced glyph counted as one column and so does its "?", so TextColumns gives the same
// number before and after. Newlines and tabs are replaced too.
std::string PrintableText(const std::string& text) {
    std::string out;
    for (const Glyph& g : Glyphs(text)) {
        if (!g.valid || IsControl(g.code)) {
            out += '?';
        } else {
            out.append(text, g.offset, g.length);
        }
    }
    return out;
}

}  // namespace corvane::tools
