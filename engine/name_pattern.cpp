/*
 * Reads the camera and the day out of a file name with a small pattern language. Parse turns the
 * pattern text into tokens and refuses one that lacks a day field or the camera. Match walks the
 * tokens over the whole name, backtracking where a camera or wildcard could end in several places,
 * and then checks the date against the calendar. CameraOfName does this with the default pattern.
 */
#include "engine/name_pattern.h"

#include <algorithm>
#include <chrono>
#include <set>

namespace corvane::engine {

const char kDefaultNamePattern[] = "{camera}_{yyyy}{mm}{dd}_{HH}{MM}{SS}*";

namespace {

struct FieldWord {
    const char* word;
    char field;
    int digits;
};
// Case tells the fields apart: mm is the month, MM the minute.
constexpr FieldWord kDigitFields[] = {{"yyyy", 'y', 4}, {"mm", 'm', 2}, {"dd", 'd', 2},
                                      {"HH", 'H', 2},   {"MM", 'M', 2}, {"SS", 'S', 2}};

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Callers pass at most four characters already known to be digits, so nothing is checked here and
// the int cannot overflow.
int Number(const std::string& digits) {
    int n = 0;
    for (const char c : digits) n = n * 10 + (c - '0');
    return n;
}

// `date` (YYYYMMDD) is a day of the calendar.
bool ValidDate(const std::string& date) {
    const std::chrono::year_month_day day{
        std::chrono::year{Number(date.substr(0, 4))},
        std::chrono::month{static_cast<unsigned>(Number(date.substr(4, 2)))},
        std::chrono::day{static_cast<unsigned>(Number(date.substr(6, 2)))}};
    // 20240229 passes, 20230229 does not.
    return day.ok();
}

}  // namespace

std::optional<NamePattern> NamePattern::Parse(const std::string& text, std::string& error) {
    NamePattern pattern;
    std::set<std::string> seen;
    std::string literal;
    // Plain characters gather in one literal, which must be stored before any other token to keep
    // the pattern's order.
    const auto flush = [&] {
        if (!literal.empty()) pattern.tokens_.push_back({Kind::kLiteral, literal, 0, 0});
        literal.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Doubled braces are taken before a single one is looked at, so {{camera}} is the literal
        // text {camera} and not a field.
        if ((c == '{' || c == '}') && i + 1 < text.size() && text[i + 1] == c) {
            literal += c;
            ++i;
            continue;
        }
        if (c == '}') {
            error = "a lone } in the name pattern (write }} for the character)";
            return std::nullopt;
        }
        if (c == '*') {
            flush();
            // A run of stars is one wildcard; more would match the same names with more
            // backtracking.
            if (!pattern.tokens_.empty() && pattern.tokens_.back().kind == Kind::kAny) continue;
            pattern.tokens_.push_back({Kind::kAny, {}, 0, 0});
            continue;
        }
        if (c != '{') {
            literal += c;
            continue;
        }
        const std::size_t close = text.find('}', i);
        if (close == std::string::npos) {
            error = "a { without } in the name pattern (write {{ for the character)";
            return std::nullopt;
        }
        const std::string word = text.substr(i + 1, close - i - 1);
        // A field may stand once, since a second value would overwrite the first. Unknown words
        // also land in the set, but they end the parse below.
        if (!seen.insert(word).second) {
            error = "{" + word + "} is given twice in the name pattern";
            return std::nullopt;
        }
        flush();
        if (word == "camera") {
            pattern.tokens_.push_back({Kind::kCamera, {}, 0, 0});
        } else {
            const auto field = std::find_if(std::begin(kDigitFields), std::end(kDigitFields),
                                            [&](const FieldWord& f) { return word == f.word; });
            if (field == std::end(kDigitFields)) {
                error = "unknown field {" + word +
                        "} in the name pattern ({camera} {yyyy} {mm} {dd} {HH} {MM} {SS})";
                return std::nullopt;
            }
            pattern.tokens_.push_back({Kind::kDigits, {}, field->digits, field->field});
        }
        // Moves to the closing brace; the loop's own step then passes it.
        i = close;
    }
    flush();
    // Without these four a name could match and still give no camera or no full date.
    for (const char* needed : {"camera", "yyyy", "mm", "dd"}) {
        if (seen.count(needed) == 0) {
            error = std::string("the name pattern needs {") + needed + "}";
            return std::nullopt;
        }
    }
    return pattern;
}

// Matches tokens from `token` on against name[at..]; `failed` remembers the (token, position)
// pairs that cannot match, so no name costs more than tokens x length steps per wildcard.
bool NamePattern::MatchFrom(std::size_t token, const std::string& name, std::size_t at,
                            Fields& fields, std::string& date,
                            std::vector<std::uint8_t>& failed) const {
    if (token == tokens_.size()) return at == name.size();
    // One row per token, with a column more than the name has characters because a position may be
    // its end. For a name of 5 characters, token 2 at position 3 is entry 2 * 6 + 3 = 15. Whether
    // the rest matches depends on these two numbers alone, not on the date or camera read so far,
    // so a failure holds for every path that comes here.
    const std::size_t memo = token * (name.size() + 1) + at;
    if (failed[memo] != 0) return false;
    const Token& t = tokens_[token];
    bool matched = false;
    switch (t.kind) {
        case Kind::kLiteral:
            // A name that ends inside the literal compares unequal, so the position passed on
            // never exceeds the name's length.
            matched = name.compare(at, t.text.size(), t.text) == 0 &&
                      MatchFrom(token + 1, name, at + t.text.size(), fields, date, failed);
            break;
        case Kind::kDigits: {
            const std::size_t n = static_cast<std::size_t>(t.digits);
            // The length is tested first, which keeps the iterators inside the name.
            if (at + n > name.size() ||
                !std::all_of(name.begin() + static_cast<std::ptrdiff_t>(at),
                             name.begin() + static_cast<std::ptrdiff_t>(at + n), IsDigit))
                break;
            const std::string value = name.substr(at, n);
            const std::string saved = date;
            // The day's fields, placed where they belong in YYYYMMDD whatever their order.
            const std::size_t slot = t.field == 'y'   ? 0
                                     : t.field == 'm' ? 4
                                     : t.field == 'd' ? 6
                                                      : 8;
            const int number = Number(value);
            // Second 60 is let through, as a leap second has it. Month and day are left to the
            // calendar check in Match.
            const bool inRange = (t.field != 'H' || number <= 23) &&
                                 (t.field != 'M' || number <= 59) &&
                                 (t.field != 'S' || number <= 60);
            if (!inRange) break;
            if (slot < 8) date.replace(slot, n, value);
            matched = MatchFrom(token + 1, name, at + n, fields, date, failed);
            // Puts back the date as it was, so a path given up leaves none of its digits behind.
            if (!matched) date = saved;
            break;
        }
        case Kind::kCamera:
        case Kind::kAny: {
            // The shortest text that lets the rest match; the camera has at least a character.
            const std::size_t least = t.kind == Kind::kCamera ? 1 : 0;
            // With the default pattern, CH_01_20240315_120000.mp4 first tries the camera "CH", but
            // "01_2" is no year; the end moves on until "CH_01" lets everything after it match. A
            // wildcard in last place grows to the end of the name, as only there do the tokens run
            // out.
            for (std::size_t end = at + least; end <= name.size() && !matched; ++end) {
                if (MatchFrom(token + 1, name, end, fields, date, failed)) {
                    // Set only once the rest has matched, so a rejected length is never stored.
                    if (t.kind == Kind::kCamera) fields.camera = name.substr(at, end - at);
                    matched = true;
                }
            }
            break;
        }
    }
    if (!matched) failed[memo] = 1;
    return matched;
}

std::optional<NamePattern::Fields> NamePattern::Match(const std::string& name) const {
    Fields fields;
    // Parse has made sure of year, month and day, so a full match overwrites all eight zeros.
    std::string date(8, '0');
    std::vector<std::uint8_t> failed((tokens_.size() + 1) * (name.size() + 1), 0);
    if (!MatchFrom(0, name, 0, fields, date, failed) || !ValidDate(date)) return std::nullopt;
    fields.day = date;
    return fields;
}

const NamePattern& NamePattern::Default() {
    static const NamePattern pattern = [] {
        std::string error;
        // The result is dereferenced unchecked: the default pattern must stay one that Parse
        // accepts.
        return *Parse(kDefaultNamePattern, error);
    }();
    return pattern;
}

std::string CameraOfName(const std::string& name) {
    const std::optional<NamePattern::Fields> fields = NamePattern::Default().Match(name);
    return fields ? fields->camera : std::string();
}

}  // namespace corvane::engine
