/*
 * Makes test recordings with ffmpeg and measures recordings by parsing the text that ffprobe and
 * ffmpeg print. MakeTestRecording turns its options into one ffmpeg command fed by lavfi
 * generators, and may pass the result through a second tool. For a join, CheckRecording gathers
 * frame counts, duration, warnings and DTS order into a StreamCheck, and CompareJoin holds the
 * joined one against the sums of its inputs. No results are kept between calls, so a repeated
 * question runs the tools again.
 */
#include "tests/support/ffprobe_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace corvane::testsupport {
namespace {

// Drops carriage returns and blank lines, so output reads the same on Windows and the number of
// lines can serve as the number of messages: "a\r\n\r\nb" gives "a" and "b".
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

CommandResult Probe(const std::string& path, std::vector<std::string> args) {
    args.insert(args.begin(), {"ffprobe", "-v", "error"});
    args.push_back(path);
    return RunCommand(args);
}

const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A test picture with a visible frame counter: drawtext when the font is there, else
// testsrc's own counter.
std::string VideoSource(const RecordingOptions& o) {
    const std::string size = std::to_string(o.width) + "x" + std::to_string(o.height);
    // The rate is also the divisor in the mark's expression: at 25 fps the pictures 0, 25 and 50
    // are white, at 0, 1 and 2 seconds.
    const std::string rate = std::to_string(o.fps);
    // The sync mark: the first picture of every second painted white.
    const std::string mark = o.syncMarks ? ",drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:"
                                           "enable='eq(mod(n\\," +
                                               rate + ")\\,0)'"
                                         : "";
    if (!std::filesystem::exists(kFont)) return "testsrc=size=" + size + ":rate=" + rate + mark;
    // The counter n starts at 0, so firstFrame 100 shows 100 on the first picture and 101 on the
    // next.
    return "testsrc2=size=" + size + ":rate=" + rate + ",drawtext=fontfile=" + kFont +
           ":text='%{eif\\:n+" + std::to_string(o.firstFrame) +
           "\\:d}':x=8:y=h-th-8:fontsize=28:fontcolor=white:box=1:boxcolor=black" + mark;
}

// The tone, or with sync marks a 40 ms beep at the start of every second.
std::string AudioSource(const RecordingOptions& o) {
    if (!o.syncMarks) return "sine=frequency=1000:sample_rate=48000";
    // At 48000 samples a second, 0.04 s is 1920 samples of tone, then 0.96 s of silence, well over
    // the 0.1 s that AvOffsets needs to detect a silence.
    return "aevalsrc='if(lt(mod(t\\,1)\\,0.04)\\,sin(2*PI*1000*t)\\,0)':s=48000";
}

}  // namespace

// A program that cannot be started gives exit code -1, so a missing tool reads as false here and
// not as an error.
bool HaveFfmpeg() {
    return RunCommand({"ffmpeg", "-version"}).exitCode == 0 &&
           RunCommand({"ffprobe", "-version"}).exitCode == 0;
}

std::string MakeRecordingTool() {
    // A path set at run time wins over the one compiled in; a variable that is set but empty
    // counts as unset.
    if (const char* env = std::getenv("CORVANE_MAKE_RECORDING"); env != nullptr && *env != 0)
        return env;
#ifdef CORVANE_MAKE_RECORDING_PATH
    return CORVANE_MAKE_RECORDING_PATH;
#else
    return "corvane-make-recording";
#endif
}

std::string MakeTestRecording(const std::string& dir, const std::string& name,
                              const RecordingOptions& o) {
    const std::string path = (std::filesystem::path(dir) / name).string();
    // When wrapping, ffmpeg writes an intermediate file beside the target, for example a.rec.ps
    // for a.rec, and the tool then writes the target from it.
    const std::string stream = o.wrapInHeader ? path + ".ps" : path;
    std::vector<std::string> cmd = {"ffmpeg", "-nostdin", "-y", "-v",          "error",
                                    "-f",     "lavfi",    "-i", VideoSource(o)};
    if (o.audio) {
        cmd.insert(cmd.end(), {"-f", "lavfi", "-i", AudioSource(o)});
    }
    std::ostringstream seconds;
    seconds << o.seconds;
    // Placed after the inputs, -t limits the output. The generators have no end of their own, so
    // without it ffmpeg would not stop.
    cmd.insert(cmd.end(), {"-t", seconds.str()});
    // Constant bit rate, so that nearly every frame carries a PTS and the stream decodes
    // without a single warning; one encoder thread, so that the same options always give the
    // same bytes.
    if (o.codec == RecordingOptions::Codec::kMpeg2) {
        cmd.insert(cmd.end(), {"-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-b:v", "3M",
                               "-minrate", "3M", "-maxrate", "3M", "-bufsize", "1835k"});
    } else if (o.codec == RecordingOptions::Codec::kH265) {
        // x265 makes the same bytes every time only with one frame thread and no pool.
        cmd.insert(cmd.end(),
                   {"-c:v", "libx265", "-pix_fmt", "yuv420p", "-b:v", "1M", "-x265-params",
                    "bframes=2:keyint=25:frame-threads=1:pools=none:log-level=error"});
    } else {
        cmd.insert(cmd.end(),
                   {"-c:v", "libx264", "-threads", "1", "-pix_fmt", "yuv420p", "-profile:v", "main",
                    "-bf", "2", "-g", "25", "-b:v", "1M", "-maxrate", "1M", "-bufsize", "1M"});
    }
    // PCM has no bit rate to choose, as it follows from the sample rate and format; the other
    // encoders are given one.
    if (o.audio && o.audioCodec.rfind("pcm", 0) == 0)
        cmd.insert(cmd.end(), {"-c:a", o.audioCodec});
    else if (o.audio)
        cmd.insert(cmd.end(), {"-c:a", o.audioCodec, "-b:a", "128k"});
    // The muxer is named because ffmpeg would otherwise guess it from the file's extension, which
    // the caller chooses freely.
    cmd.insert(cmd.end(), {"-f", "vob", stream});
    const CommandResult made = RunCommand(cmd);
    if (made.exitCode != 0) throw std::runtime_error("ffmpeg failed for " + name + ": " + made.err);
    if (!o.wrapInHeader) return path;
    const CommandResult wrapped = RunCommand({MakeRecordingTool(), stream, path});
    // Removed before the exit code is looked at, so that the intermediate file does not stay
    // behind when the throw below happens.
    std::remove(stream.c_str());
    if (wrapped.exitCode != 0)
        throw std::runtime_error("corvane-make-recording failed for " + name + ": " + wrapped.err);
    return path;
}

// Works in two passes: first the times of the white pictures, then the ends of silence, each
// matched to a white picture. A beep at 2.012 s beside a picture at 2.000 s gives 0.012, so a
// positive offset means late sound.
std::vector<double> AvOffsets(const std::string& path) {
    // Read through lavfi's movie sources, which keep the file's own timestamps.
    const auto times = [&](const std::string& graph, const std::string& entries) {
        return RunCommand({"ffprobe", "-v", "error", "-f", "lavfi", "-i", graph, "-show_entries",
                           entries, "-of", "csv=p=0"})
            .out;
    };
    std::vector<double> white;
    for (const std::string& line :
         Lines(times("movie='" + path + "',signalstats",
                     "frame=pts_time:frame_tags=lavfi.signalstats.YAVG"))) {
        // A line holds the time, a comma and the average luma. White is about 235 in limited-range
        // video, so 200 leaves room for coding loss. strtod stops at the comma when it reads the
        // time.
        const std::size_t comma = line.find(',');
        if (comma != std::string::npos && std::strtod(line.c_str() + comma + 1, nullptr) > 200)
            white.push_back(std::strtod(line.c_str(), nullptr));
    }
    std::vector<double> offsets;
    for (const std::string& line : Lines(times("amovie='" + path + "',silencedetect=n=-30dB:d=0.1",
                                               "frame_tags=lavfi.silence_end"))) {
        const double beep = std::strtod(line.c_str(), nullptr);
        const auto nearest = std::min_element(white.begin(), white.end(), [&](double a, double b) {
            return std::abs(a - beep) < std::abs(b - beep);
        });
        // With no white picture min_element returns end, which must be ruled out before it is
        // read. Marks lie one second apart, so half a second keeps a beep from being matched to a
        // neighbouring mark.
        if (nearest != white.end() && std::abs(*nearest - beep) < 0.5)
            offsets.push_back(beep - *nearest);
    }
    return offsets;
}

// Parses ffprobe's default layout, a [STREAM] block per stream with one key=value per line. It
// relies on codec_type coming before the count within a block. A failed run with no output gives
// an empty map.
std::map<std::string, long> CountFramesByType(const std::string& path) {
    const CommandResult r =
        Probe(path, {"-count_frames", "-show_entries", "stream=codec_type,nb_read_frames"});
    std::map<std::string, long> frames;
    std::string type;
    for (const std::string& line : Lines(r.out)) {
        // Forgets the previous stream's type, so that a count in a block without a type is not
        // added to the wrong one.
        if (line == "[STREAM]") type.clear();
        if (line.rfind("codec_type=", 0) == 0) type = line.substr(11);
        // Adds up, since streams can share a type: two audio streams of 96 frames give 192. A
        // count of N/A is read as 0 but still enters the type in the map.
        if (line.rfind("nb_read_frames=", 0) == 0 && !type.empty())
            frames[type] += std::strtol(line.c_str() + 15, nullptr, 10);
    }
    return frames;
}

long CountFrames(const std::string& path) {
    long total = 0;
    for (const auto& [type, n] : CountFramesByType(path)) total += n;
    return total;
}

double Duration(const std::string& path) {
    const CommandResult r = Probe(path, {"-show_entries", "format=duration", "-of", "csv=p=0"});
    // strtod makes 0 of N/A and of the empty output of a failed run.
    return std::strtod(r.out.c_str(), nullptr);
}

std::string DecodeWarnings(const std::string& path) {
    // The null muxer makes ffmpeg decode the streams and throw the result away. Callers count each
    // line of text as a warning, so progress output is turned off.
    const CommandResult r = RunCommand({"ffmpeg", "-nostdin", "-nostats", "-v", "warning",
                                        "-copyts", "-i", path, "-map", "0", "-f", "null", "-"});
    std::string text = r.out + r.err;
    // Keeps a run that failed without a message from looking like one without warnings.
    if (r.exitCode != 0) text += "ffmpeg exit code " + std::to_string(r.exitCode) + "\n";
    return text;
}

// Walks the packets in file order and compares each DTS with the last one of its own stream. A
// repeated value counts as a fault too: 3600, 7200, 7200 fails at the third packet. Only the first
// fault is described.
DtsReport CheckDts(const std::string& path) {
    const CommandResult r =
        Probe(path, {"-show_entries", "packet=stream_index,dts", "-of", "csv=p=0"});
    DtsReport report;
    report.monotonic = r.exitCode == 0;
    if (!report.monotonic) report.firstFault = "ffprobe failed: " + r.err;
    // Kept per stream, because the packets of different streams are interleaved and their DTS
    // values may cross.
    std::map<long, long long> last;
    long index = 0;
    for (const std::string& line : Lines(r.out)) {
        // Counts lines over all streams, those without a DTS included, so the number in a fault is
        // the packet's place in ffprobe's listing and not within its stream.
        ++index;
        const std::size_t comma = line.find(',');
        if (comma == std::string::npos) continue;
        const std::string dts = line.substr(comma + 1);
        if (dts.empty() || dts == "N/A") continue;
        const long stream = std::strtol(line.c_str(), nullptr, 10);
        const long long value = std::strtoll(dts.c_str(), nullptr, 10);
        ++report.packets;
        const auto before = last.find(stream);
        if (before != last.end() && value <= before->second && report.monotonic) {
            report.monotonic = false;
            report.firstFault = "stream " + std::to_string(stream) + " packet " +
                                std::to_string(index) + ": dts " + std::to_string(value) +
                                " after " + std::to_string(before->second);
        }
        last[stream] = value;
    }
    // A recording that yields no DTS must not pass for an ordered one. An ffprobe failure noted
    // earlier keeps its own message.
    if (report.packets == 0 && report.monotonic) {
        report.monotonic = false;
        report.firstFault = "no packet with a DTS";
    }
    return report;
}

// A tool that fails does not stop the others; it shows in the fields, as a duration of 0 or an
// exit code among the warnings.
StreamCheck CheckRecording(const std::string& path) {
    StreamCheck check;
    check.frames = CountFramesByType(path);
    check.duration = Duration(path);
    check.decodeWarnings = DecodeWarnings(path);
    check.dts = CheckDts(path);
    return check;
}

// Works on readings already taken and starts no program, so one set of input readings can serve
// several joins. The checks are independent, and one call can return several faults.
std::vector<std::string> CompareJoin(const StreamCheck& joined,
                                     const std::vector<StreamCheck>& inputs, double frameSeconds) {
    std::vector<std::string> faults;
    if (!joined.dts.monotonic) faults.push_back("DTS goes back: " + joined.dts.firstFault);

    std::size_t inputWarnings = 0;
    for (const StreamCheck& in : inputs) inputWarnings += Lines(in.decodeWarnings).size();
    const std::vector<std::string> warnings = Lines(joined.decodeWarnings);
    // Compares numbers of lines, not their text: inputs with 1 and 2 lines allow the join 3. Being
    // above an unsigned count also means the list is not empty, as front() requires.
    if (warnings.size() > inputWarnings) {
        faults.push_back("decode warns " + std::to_string(warnings.size()) +
                         " times (inputs alone: " + std::to_string(inputWarnings) +
                         "), first: " + warnings.front());
    }

    std::map<std::string, long> expected;
    double duration = 0;
    for (const StreamCheck& in : inputs) {
        for (const auto& [type, n] : in.frames) expected[type] += n;
        duration += in.duration;
    }
    // The maps must agree in their types as well as their counts. Two inputs of 100 video frames
    // and a join of 199 give "video 199 (sum 200)".
    if (joined.frames != expected) {
        std::ostringstream text;
        text << "frame counts:";
        for (const auto& [type, n] : expected) {
            const auto found = joined.frames.find(type);
            text << ' ' << type << ' ' << (found == joined.frames.end() ? 0 : found->second)
                 << " (sum " << n << ")";
        }
        faults.push_back(text.str());
    }
    // The tolerance is for the whole join, however many inputs it has: at 0.04, two inputs of 4 s
    // accept 8.03 s but not 8.05 s.
    if (std::fabs(joined.duration - duration) > frameSeconds) {
        std::ostringstream text;
        text << "duration " << joined.duration << " s, inputs sum " << duration << " s";
        faults.push_back(text.str());
    }
    return faults;
}

std::vector<std::string> CheckJoined(const std::string& joined,
                                     const std::vector<std::string>& inputs, double frameSeconds) {
    std::vector<StreamCheck> in;
    for (const std::string& path : inputs) in.push_back(CheckRecording(path));
    return CompareJoin(CheckRecording(joined), in, frameSeconds);
}

}  // namespace corvane::testsupport
