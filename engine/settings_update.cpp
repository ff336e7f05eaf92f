/*
 * Changes one key in the text of a settings file and writes the result back. KeepSetting reads the
 * whole file, WithSetting edits it as a list of lines, and WriteTextFile stores it.
 */
#include "engine/settings_update.h"

#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "engine/text_file.h"
#include "platform/utf8_path.h"

namespace corvane::engine {

namespace {

// Carriage returns are stripped too, because splitting at line feeds leaves one at the end of each
// Windows line.
std::string Trimmed(const std::string& text) {
    const std::size_t from = text.find_first_not_of(" \t\r");
    if (from == std::string::npos) return std::string();
    return text.substr(from, text.find_last_not_of(" \t\r") - from + 1);
}

// Folds the letters a to z alone; other bytes, UTF-8 ones included, must match exactly.
bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto fold = [](char c) {
            return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
        };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

}  // namespace

std::string WithSetting(const std::string& text, const std::string& section, const std::string& key,
                        const std::string& value) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // A file with Windows line ends keeps them.
    const std::string entry =
        key + "=" + value + (text.find("\r\n") != std::string::npos ? "\r" : "");
    // Gives the section name when the line is a header, else nothing. Text after the bracket is
    // ignored, so "[ View ] x" gives "View".
    const auto header = [&](std::size_t i) {
        const std::string t = Trimmed(lines[i]);
        const std::size_t close = t.find(']');
        return t.starts_with("[") && close != std::string::npos
                   ? std::optional<std::string>(Trimmed(t.substr(1, close - 1)))
                   : std::nullopt;
    };
    std::size_t at = 0;
    while (at < lines.size() && !(header(at) && SameName(*header(at), section))) ++at;
    if (at == lines.size()) {
        if (!lines.empty() && !Trimmed(lines.back()).empty()) lines.emplace_back();
        // The substr yields the entry's closing carriage return, or an empty string when it has
        // none, so the new header gets the same line end as the entry.
        lines.push_back("[" + section + "]" + entry.substr(entry.size() - (entry.back() == '\r')));
        lines.push_back(entry);
    } else {
        // The section's lines run to the next header; a new key goes after its last setting
        // (comments before the next header belong to that one).
        std::size_t last = at;
        std::size_t i = at + 1;
        for (; i < lines.size() && !header(i); ++i) {
            const std::string t = Trimmed(lines[i]);
            if (t.empty() || t.front() == ';') continue;
            const std::size_t eq = t.find('=');
            if (eq != std::string::npos && SameName(Trimmed(t.substr(0, eq)), key)) break;
            last = i;
        }
        // The loop stops at a match, at the next header or at the end; being in range and not on a
        // header leaves the match.
        if (i < lines.size() && !header(i)) {
            lines[i] = entry;
        } else {
            // Setting y=2 in A with lines "[A]", "x=1", "", "; note", "[B]" leaves last at 1, so
            // the entry goes in at index 2, above the blank line.
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last + 1), entry);
        }
    }
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

std::string KeepSetting(const std::string& file, const std::string& section, const std::string& key,
                        const std::string& value) {
    // A missing file leaves this empty, and the result is then just the section and its key.
    // Binary mode keeps the carriage returns that WithSetting looks for.
    std::ostringstream text;
    {
        // Closed before the new text is renamed over it: Windows replaces no open file.
        std::ifstream in(platform::PathFromUtf8(file), std::ios::binary);
        if (in) text << in.rdbuf();
    }
    return WriteTextFile(file, WithSetting(text.str(), section, key, value));
}

}  // namespace corvane::engine
