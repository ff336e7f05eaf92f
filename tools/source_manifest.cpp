/*
 * Keeps a small text file beside an output that tells which sources it was made from. StampSources
 * takes the present size and time of each path, and the writer and reader share one line format: a
 * fixed first line, the state, an optional part count, then one line per source. The path comes
 * last on its line, so spaces in it need no quoting. A change to the format has to be made in both
 * WriteManifest and ReadManifest.
 */
#include "tools/source_manifest.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "platform/utf8_path.h"

namespace corvane::tools {

namespace {

using platform::PathFromUtf8;

constexpr char kFirstLine[] = "corvane-join sources 1";

// A path on one line: backslashes and line breaks escaped.
std::string Escape(const std::string& path) {
    std::string out;
    for (const char c : path) {
        // The backslash itself must be escaped, or the \n in a path like C:\new would be read back
        // as a line break.
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += c;
        }
    }
    return out;
}

std::string Unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char next = text[++i];
            // Any other escaped character stands for itself, which turns a doubled backslash back
            // into one.
            out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

std::vector<SourceStamp> StampSources(const std::vector<std::string>& paths) {
    std::vector<SourceStamp> stamps;
    for (const std::string& path : paths) {
        // These values stay when a query fails, so a file that cannot be read still gets a stamp
        // in its place.
        SourceStamp stamp{path, -1, 0};
        std::error_code error;
        const std::filesystem::path p = PathFromUtf8(path);
        const std::uintmax_t size = std::filesystem::file_size(p, error);
        if (!error) stamp.size = static_cast<std::int64_t>(size);
        const auto time = std::filesystem::last_write_time(p, error);
        if (!error) stamp.modified = static_cast<std::int64_t>(time.time_since_epoch().count());
        stamps.push_back(std::move(stamp));
    }
    return stamps;
}

std::string ManifestPathFor(const std::string& output) {
    return output + ".sources";
}

std::optional<SourceManifest> ReadManifest(const std::string& output) {
    std::ifstream in(PathFromUtf8(ManifestPathFor(output)), std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line) || line != kFirstLine) return std::nullopt;
    SourceManifest manifest;
    if (!std::getline(in, line) || line.rfind("state ", 0) != 0) return std::nullopt;
    manifest.state = line.substr(6);
    // Cleared by the first line after the state, whatever it holds, so a part count is recognised
    // only there.
    bool first = true;
    while (std::getline(in, line)) {
        // "parts N" after the state, for a join in parts (none: one file).
        if (std::exchange(first, false) && line.rfind("parts ", 0) == 0) {
            std::istringstream count(line.substr(6));
            if (!(count >> manifest.parts) || manifest.parts < 1) return std::nullopt;
            continue;
        }
        std::istringstream fields(line);
        SourceStamp stamp;
        // Takes exactly one space after the time, so spaces at the start of the path are kept.
        if (!(fields >> stamp.size >> stamp.modified) || fields.get() != ' ') return std::nullopt;
        std::getline(fields, stamp.path);
        stamp.path = Unescape(stamp.path);
        manifest.sources.push_back(std::move(stamp));
    }
    return manifest;
}

bool WriteManifest(const std::string& output, const SourceManifest& manifest) {
    const std::string path = ManifestPathFor(output);
    const std::string partial = path + ".partial";
    {
        std::ofstream out(PathFromUtf8(partial), std::ios::binary | std::ios::trunc);
        out << kFirstLine << "\nstate " << manifest.state << '\n';
        if (manifest.parts > 1) out << "parts " << manifest.parts << '\n';
        for (const SourceStamp& s : manifest.sources)
            out << s.size << ' ' << s.modified << ' ' << Escape(s.path) << '\n';
        // Closing flushes the last bytes, so the test below also sees a write that fails this
        // late.
        out.close();
        if (!out) return false;
    }
    std::error_code error;
    // Until this succeeds, an earlier manifest stays in place untouched.
    std::filesystem::rename(PathFromUtf8(partial), PathFromUtf8(path), error);
    return !error;
}

}  // namespace corvane::tools
