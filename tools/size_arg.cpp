/*
 * Reads a size from left to right as whole digits, an optional fraction and a unit. ParseSizeArg
 * collects the numbers as integers and hands the rest of the text to UnitBytes, so stray
 * characters fail as an unknown unit. Range tests come before the arithmetic they guard.
 */
#include "tools/size_arg.h"

#include <cctype>
#include <limits>

namespace corvane::tools {

namespace {

struct Unit {
    const char* text;
    std::int64_t bytes;
};

constexpr std::int64_t kKi = 1024;
constexpr std::int64_t kK = 1000;

// Matched without regard to case.
constexpr Unit kUnits[] = {
    {"", 1},
    {"b", 1},
    {"k", kKi},
    {"kib", kKi},
    {"kb", kK},
    {"m", kKi* kKi},
    {"mib", kKi* kKi},
    {"mb", kK* kK},
    {"g", kKi* kKi* kKi},
    {"gib", kKi* kKi* kKi},
    {"gb", kK* kK* kK},
    {"t", kKi* kKi* kKi* kKi},
    {"tib", kKi* kKi* kKi* kKi},
    {"tb", kK* kK* kK* kK},
};

std::optional<std::int64_t> UnitBytes(std::string unit) {
    // The cast matters because tolower is undefined for a negative char other than EOF.
    for (char& c : unit) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const Unit& u : kUnits)
        if (unit == u.text) return u.bytes;
    return std::nullopt;
}

}  // namespace

std::optional<std::int64_t> ParseSizeArg(const std::string& text) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    std::size_t at = 0;
    std::int64_t whole = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
        const int digit = text[at++] - '0';
        // Rearranged from whole * 10 + digit > kMax, so the test itself cannot overflow.
        if (whole > (kMax - digit) / 10) return std::nullopt;
        whole = whole * 10 + digit;
    }
    if (at == 0) return std::nullopt;
    // The fraction's digits, at most nine of them counted (a billionth of a unit).
    std::int64_t fraction = 0;
    std::int64_t scale = 1;
    if (at < text.size() && text[at] == '.') {
        const std::size_t begin = ++at;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
            // Digits past the ninth are not counted but still consumed, so the unit is found after
            // them.
            if (scale < 1'000'000'000) {
                fraction = fraction * 10 + (text[at] - '0');
                scale *= 10;
            }
            ++at;
        }
        if (at == begin) return std::nullopt;
    }
    const std::optional<std::int64_t> unit = UnitBytes(text.substr(at));
    // A fraction of a single byte is refused, so "1.5" and "1.5b" fail. "1.5k" has whole 1,
    // fraction 5 and scale 10, which gives 1024 + 512 = 1536.
    if (!unit || (scale > 1 && *unit == 1)) return std::nullopt;
    if (whole > kMax / *unit) return std::nullopt;
    // Less than one unit: a long double's 64-bit mantissa holds it.
    const auto part = static_cast<std::int64_t>(static_cast<long double>(fraction) *
                                                static_cast<long double>(*unit) /
                                                static_cast<long double>(scale));
    if (whole * *unit > kMax - part) return std::nullopt;
    const std::int64_t bytes = whole * *unit + part;
    // Also catches a fraction that rounds down to nothing, such as "0.0001k".
    if (bytes <= 0) return std::nullopt;
    return bytes;
}

}  // namespace corvane::tools
