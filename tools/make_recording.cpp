// corvane-make-recording: wraps an MPEG program stream in a recording header, or writes the
// header-less program stream of a recording.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "common/codec_names.h"
#include "playback/file_header.h"
#include "playback/pack_reader.h"
#include "playback/recording_info.h"
#include "tools/console_process.h"

namespace {

using corvane::playback::FileHeader;
using corvane::playback::kFileHeaderLength;
using corvane::playback::VideoCodec;
using corvane::tools::PathFromUtf8;
using corvane::tools::Utf8FromPath;

constexpr int kExitOk = 0;
constexpr int kExitRefused = 1;  // the input cannot be used, or the output cannot be written
constexpr int kExitUsage = 2;
constexpr std::size_t kProbeBytes = 1 << 20;
constexpr std::size_t kCopyBlock = 1 << 20;

const char* const kUsage =
    "usage: corvane-make-recording [options] INPUT OUTPUT\n"
    "\n"
    "Writes OUTPUT: the MPEG program stream INPUT (ffmpeg -f vob or -f mpeg) behind a\n"
    "40-byte recording header. INPUT may itself be a recording; its old header is replaced.\n"
    "Values not given are read from the stream.\n"
    "\n"
    "  --codec mpeg1|mpeg2|h264|h265  video codec\n"
    "  --fps RATE                    frame rate: 25, 29.97 or 30000/1001\n"
    "  --width N, --height N         picture size in pixels\n"
    "  --start-time TIME             when the recording began, UTC: YYYYMMDD_HHMMSS,\n"
    "                             YYY    -MM-DDTHH:MM:SS or @SECONDS since 1970; by default\n"
    "                             the     YYYYMMDD_HHMMSS in OUTPUT's name, else 0 (unknown)\n"
    "  --bare                        write the program stream alone, without a header\n"
    "  -h, --help                    show this text\n"
    "\n"
    "Exit status: 0 written, 1 input refused or output not written, 2 bad usage.\n";

// An empty optional means the option was not given; the value then comes from the stream or, for
// the start time, from OUTPUT's name. `fps` holds numerator and denominator.
struct Options {
    std::string input, output;
    std::optional<VideoCodec> codec;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> fps;
    std::optional<std::uint32_t> width, height;
    std::optional<std::int64_t> startTime;
    bool bare = false;
};

// Thrown for a bad command line. Like Refusal it does not derive from std::exception, so main
// needs a catch of its own for it, the one that also prints the usage text.
struct UsageError {
    std::string text;
};

// Accepts a decimal number that fits the header's 16-bit width and height. strtoul stops at the
// first character it cannot use, so `*end` catches "640x", and errno catches a value too large for
// the type.
std::uint32_t ParseCount(const std::string& option, const std::string& text) {
    char* end = nullptr;
    errno = 0;
    const unsigned long v = std::strtoul(text.c_str(), &end, 10);
    // strtoul takes a minus sign and wraps the value round to an unsigned one, so the sign is
    // tested by itself.
    if (text.empty() || *end != 0 || errno != 0 || v == 0 || v > 65535 || text[0] == '-')
        throw UsageError{option + " wants a number from 1 to 65535, not '" + text + "'"};
    return static_cast<std::uint32_t>(v);
}

// Returns the rate as a fraction that is not reduced: "25" gives 25/1, "12.5" gives 125/10, and
// "30000/1001" is taken as it stands. The digit limits in both patterns keep the numbers within 32
// bits, since the largest, 999999999, is below 4294967295.
std::pair<std::uint32_t, std::uint32_t> ParseRate(const std::string& text) {
    static const std::regex fraction(R"((\d{1,9})/(\d{1,9}))");
    static const std::regex decimal(R"((\d{1,6})(?:\.(\d{1,3}))?)");
    std::smatch m;
    std::uint32_t num = 0, den = 1;
    if (std::regex_match(text, m, fraction)) {
        num = static_cast<std::uint32_t>(std::stoul(m[1]));
        den = static_cast<std::uint32_t>(std::stoul(m[2]));
    } else if (std::regex_match(text, m, decimal)) {
        const std::string frac = m[2].matched ? m[2].str() : "";
        // These endings mean 1000/1001 of the next whole number: 29.97 becomes (29 + 1) * 1000
        // over 1001, so 30000/1001, and 23.976 becomes 24000/1001.
        if (frac == "97" || frac == "976") {  // the NTSC rates
            num = static_cast<std::uint32_t>(std::stoul(m[1]) + 1) * 1000;
            den = 1001;
        } else {
            den = 1;
            for (std::size_t k = 0; k < frac.size(); ++k) den *= 10;
            num = static_cast<std::uint32_t>(std::stoul(m[1].str() + frac));
        }
    }
    // Text that fits neither pattern leaves `num` at 0, so this one test covers malformed input, a
    // zero rate and a zero denominator.
    if (num == 0 || den == 0) throw UsageError{"--fps wants a rate like 25, 29.97 or 30000/1001"};
    return {num, den};
}

// YYYYMMDD_HHMMSS or YYYY-MM-DDTHH:MM:SS (UTC), or @seconds; nullopt when the text is neither.
std::optional<std::int64_t> ParseTime(const std::string& text) {
    static const std::regex compact(R"((\d{4})(\d{2})(\d{2})_(\d{2})(\d{2})(\d{2}))");
    static const std::regex iso(R"((\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2}):(\d{2}))");
    static const std::regex seconds(R"(@(\d{1,12}))");
    std::smatch m;
    // This form is already in seconds since 1970. The limit of twelve digits leaves room for
    // HeaderFields to multiply by 1000000 without overflow: 999999999999 becomes just under 10^18,
    // which fits 64 bits.
    if (std::regex_match(text, m, seconds)) return std::stoll(m[1]);
    if (!std::regex_match(text, m, compact) && !std::regex_match(text, m, iso)) return std::nullopt;
    // Only a holder for the six numbers, in std::tm's convention of years since 1900 and months
    // from 0. No C time function is called on it, so the local time zone plays no part.
    std::tm t{};
    t.tm_year = std::stoi(m[1]) - 1900;
    t.tm_mon = std::stoi(m[2]) - 1;
    t.tm_mday = std::stoi(m[3]);
    t.tm_hour = std::stoi(m[4]);
    t.tm_min = std::stoi(m[5]);
    t.tm_sec = std::stoi(m[6]);
    // Years before 1970 are refused, so the result is not negative. A second of 60 passes and
    // counts into the next minute.
    if (t.tm_year < 70 || t.tm_mon < 0 || t.tm_mon > 11 || t.tm_mday < 1 || t.tm_mday > 31 ||
        t.tm_hour > 23 || t.tm_min > 59 || t.tm_sec > 60)
        return std::nullopt;
    // UTC seconds by the civil calendar, the same on every system.
    namespace chrono = std::chrono;
    const chrono::sys_days date = chrono::year{t.tm_year + 1900} /
                                  chrono::month{static_cast<unsigned>(t.tm_mon + 1)} /
                                  chrono::day{static_cast<unsigned>(t.tm_mday)};
    // Days plus hours, minutes and seconds add up to a count in seconds: 20240315_120000 is day
    // 19797, and 19797 * 86400 + 43200 = 1710504000.
    return (date.time_since_epoch() + chrono::hours{t.tm_hour} + chrono::minutes{t.tm_min} +
            chrono::seconds{t.tm_sec})
        .count();
}

// The time in a recorder-style name such as CAM01_20240315_120000.mp4.
std::optional<std::int64_t> TimeFromName(const std::string& path) {
    static const std::regex stamp(R"(_(\d{8}_\d{6}))");
    // Only the last part of the path is searched, so a date in a folder's name is not taken.
    const std::string name = Utf8FromPath(PathFromUtf8(path).filename());
    std::optional<std::int64_t> found;
    // Each match overwrites `found`, so the last stamp in the name decides; a name without one
    // gives no value.
    for (std::sregex_iterator it(name.begin(), name.end(), stamp), end; it != end; ++it)
        found = ParseTime((*it)[1]);
    return found;
}

Options ParseArguments(const std::vector<std::string>& args) {
    Options o;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string arg = args[i];
        // Moves the loop's own index on, so the value is not looked at again as an argument.
        // Whatever follows the option is taken, even if it starts with a dash.
        auto value = [&]() -> std::string {
            if (i + 1 >= args.size()) throw UsageError{arg + " needs a value"};
            return args[++i];
        };
        if (arg == "--codec") {
            const std::string c = value();
            const std::optional<std::uint8_t> code = corvane::common::VideoCodecFromWord(c);
            if (!code)
                throw UsageError{"--codec wants mpeg1, mpeg2, h264 or h265, not '" + c + "'"};
            o.codec = static_cast<VideoCodec>(*code);
        } else if (arg == "--fps") {
            o.fps = ParseRate(value());
        } else if (arg == "--width") {
            o.width = ParseCount(arg, value());
        } else if (arg == "--height") {
            o.height = ParseCount(arg, value());
        } else if (arg == "--start-time") {
            const std::string t = value();
            o.startTime = ParseTime(t);
            if (!o.startTime)
                throw UsageError{
                    "--start-time wants YYYYMMDD_HHMMSS, YYYY-MM-DDTHH:MM:SS or "
                    "@SECONDS, not '" +
                    t + "'"};
        } else if (arg == "--bare") {
            o.bare = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            throw UsageError{"unknown option " + arg};
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2) throw UsageError{"give one INPUT and one OUTPUT"};
    o.input = positional[0];
    o.output = positional[1];
    return o;
}

struct Refusal {
    std::string text;
};

// The start of the stream, a recording's own header dropped: the stream behind it is what
// gets wrapped.
std::vector<std::uint8_t> ReadHead(std::ifstream& in) {
    std::vector<std::uint8_t> head(kProbeBytes);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    // A file shorter than the probe leaves `in` at its end with failbit set. WriteRecording then
    // skips its copy loop and still counts the input as read whole.
    head.resize(static_cast<std::size_t>(in.gcount()));
    const std::size_t skip =
        corvane::playback::DecodeFileHeader(head.data(), head.size()) ? kFileHeaderLength : 0;
    head.erase(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(skip));
    return head;
}

// What the stream says of itself, read by the library's own parser: the same reading that
// the library gives a recording it opens.
FileHeader DescribeStream(const std::vector<std::uint8_t>& head, const Options& o) {
    corvane::playback::MemorySource source(head.data(), head.size());
    std::optional<corvane::playback::RecordingInfo> probed =
        corvane::playback::ProbeRecording(source, head.size());
    // ReadHead has already dropped a header, so the stream has to begin at offset 0 here; a header
    // length other than 0 is refused as well.
    if (!probed || probed->headerLength != 0)
        throw Refusal{o.input + " is not an MPEG program stream (no pack header at its start)"};
    corvane::playback::AnalyzeRecording(source, head.size(), *probed);
    return probed->described;
}

// The header's fields: the options where given, else what the stream tells.
FileHeader HeaderFields(const Options& o, const FileHeader& facts) {
    FileHeader fields;
    fields.video = o.codec.value_or(facts.video);
    fields.audio = facts.audio;
    fields.frameRateNum = o.fps ? o.fps->first : facts.frameRateNum;
    fields.frameRateDen = o.fps ? o.fps->second : facts.frameRateDen;
    fields.width = static_cast<std::uint16_t>(o.width.value_or(facts.width));
    fields.height = static_cast<std::uint16_t>(o.height.value_or(facts.height));
    // An explicit --start-time wins over the stamp in OUTPUT's name, even when it is 0. The
    // seconds become microseconds here.
    fields.startTimeUs =
        (o.startTime ? *o.startTime : TimeFromName(o.output).value_or(0)) * 1000000;
    return fields;
}

// Collects the missing fields before it refuses, so one message names every option to add. Audio
// and start time are not required.
void RequireKnown(const Options& o, const FileHeader& fields) {
    std::string missing;
    if (fields.video == VideoCodec::kUnknown) missing += " --codec";
    if (fields.frameRateNum == 0) missing += " --fps";
    if (fields.width == 0) missing += " --width";
    if (fields.height == 0) missing += " --height";
    if (!missing.empty())
        throw Refusal{"the stream in " + o.input + " does not tell" + missing +
                      "; give them as options"};
}

// Writes the header, the head already read and the rest of INPUT beside OUTPUT, and renames
// it at the end, so that a failure leaves no half file.
void WriteRecording(const Options& o, std::ifstream& in, const std::vector<std::uint8_t>& head,
                    const FileHeader& fields) {
    std::error_code ec;
    const std::string part = o.output + ".part";
    std::ofstream out(PathFromUtf8(part), std::ios::binary | std::ios::trunc);
    if (!out) throw Refusal{"cannot create " + part + ": " + std::strerror(errno)};
    if (!o.bare) {
        const auto header = corvane::playback::EncodeFileHeader(fields);
        out.write(reinterpret_cast<const char*>(header.data()), header.size());
    }
    out.write(reinterpret_cast<const char*>(head.data()),
              static_cast<std::streamsize>(head.size()));
    std::vector<char> block(kCopyBlock);
    // Carries on where ReadHead stopped, since `in` is the same stream. The last read may come up
    // short and set failbit, so gcount, not the block size, says how much to write.
    while (in && out) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        out.write(block.data(), in.gcount());
    }
    // Running into the end of the file is the normal way out of the loop, so eof without bad marks
    // a full read.
    const bool readAll = in.eof() && !in.bad();
    // Closing flushes the last buffered bytes, and a failure there shows only in the stream's
    // state, so the test of `out` has to come after it.
    out.close();
    if (!readAll || !out) {
        std::filesystem::remove(PathFromUtf8(part), ec);
        throw Refusal{std::string("cannot ") + (readAll ? "write " + o.output : "read " + o.input)};
    }
    std::filesystem::rename(PathFromUtf8(part), PathFromUtf8(o.output), ec);
    if (ec) {
        // Copied first because the remove below overwrites `ec`.
        const std::string reason = ec.message();
        std::filesystem::remove(PathFromUtf8(part), ec);
        throw Refusal{"cannot write " + o.output + ": " + reason};
    }
}

// The stream is described, its fields checked and OUTPUT compared with INPUT before WriteRecording
// creates a file, so those refusals leave the disk as it was. With --bare the stream must still be
// recognised, but unknown fields are accepted.
int Run(const Options& o) {
    std::ifstream in(PathFromUtf8(o.input), std::ios::binary);
    if (!in) throw Refusal{"cannot open " + o.input + ": " + std::strerror(errno)};
    const std::vector<std::uint8_t> head = ReadHead(in);
    const FileHeader fields = HeaderFields(o, DescribeStream(head, o));
    if (!o.bare) RequireKnown(o, fields);
    std::error_code ec;
    // Compares the files themselves, so another spelling of the path or a link to INPUT is caught
    // too. For an OUTPUT that does not exist yet the result is false, and `ec` keeps the call from
    // throwing.
    if (std::filesystem::equivalent(PathFromUtf8(o.input), PathFromUtf8(o.output), ec))
        throw Refusal{"OUTPUT must not be INPUT itself"};
    WriteRecording(o, in, head, fields);
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    const corvane::tools::ConsoleSetup console;
    const std::vector<std::string> args = corvane::tools::Utf8Arguments(argc, argv);
    // Looked for before parsing, so help is shown with exit status 0 even when the other arguments
    // are wrong.
    for (const std::string& arg : args) {
        if (arg == "-h" || arg == "--help") {
            std::cout << kUsage;
            return kExitOk;
        }
    }
    try {
        return Run(ParseArguments(args));
    } catch (const UsageError& e) {
        std::cerr << "corvane-make-recording: " << e.text << "\n\n" << kUsage;
        return kExitUsage;
    } catch (const Refusal& e) {
        std::cerr << "corvane-make-recording: " << e.text << "\n";
        return kExitRefused;
    } catch (const std::exception& e) {
        std::cerr << "corvane-make-recording: " << e.what() << "\n";
        return kExitRefused;
    }
}
