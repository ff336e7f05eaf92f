#pragma once
// Which camera and which day a recording belongs to, read from its file name: the one reading
// of names, for the timeline, the hand-over report and corvane-join --each camera-day.
//
// A name pattern is a plain text with fields, never a regular expression or a shell pattern:
//   {camera}  one or more characters: the camera's name
//   {yyyy} {mm} {dd}  the day, 4, 2 and 2 digits
//   {HH} {MM} {SS}    the time of day, 2 digits each (read, checked, not used for grouping)
//   *         any text, also none
//   {{ and }} a literal { and }
// Every other character stands for itself. The pattern must match the whole file name (the
// folder is not part of it) and must hold {camera}, {yyyy}, {mm} and {dd}.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::engine {

// What a recorder names its files: CH01_20240315_120000.mp4.
extern const char kDefaultNamePattern[];

class NamePattern {
  public:
    // The pattern, or an error text for one that cannot be used.
    static std::optional<NamePattern> Parse(const std::string& text, std::string& error);

    struct Fields {
        std::string camera;
        std::string day;  // YYYYMMDD
    };
    // The camera and day in `name` (a file name without its folder); none when the name does
    // not match or its date is not a day of the calendar.
    std::optional<Fields> Match(const std::string& name) const;

    // What a recorder names its files (kDefaultNamePattern), parsed once.
    static const NamePattern& Default();

  private:
    enum class Kind { kLiteral, kCamera, kAny, kDigits };
    struct Token {
        Kind kind = Kind::kLiteral;
        std::string text;  // the literal
        int digits = 0;    // kDigits: how many
        char field = 0;    // kDigits: 'y', 'm', 'd', 'H', 'M', 'S'
    };
    bool MatchFrom(std::size_t token, const std::string& name, std::size_t at, Fields& fields,
                   std::string& date, std::vector<std::uint8_t>& failed) const;
    std::vector<Token> tokens_;
};

// The camera a recorder's file name tells by the default pattern: "CAM01" of
// "CAM01_20240315_120000.mp4"; empty when the name does not give a camera, a day and a time.
std::string CameraOfName(const std::string& name);

}  // namespace corvane::engine
