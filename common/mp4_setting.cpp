/*
 * Keeps one yes-or-no choice in the settings file. Reading goes through the platform's profile
 * reader; writing loads the whole text, lets WithProfileString change one entry, and swaps the
 * result in through a partial file. WithProfileString itself touches no file, only text.
 */
#include "common/mp4_setting.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <vector>

#include "common/prompt_text.h"
#include "platform/ini_reader.h"
#include "platform/utf8_path.h"

namespace corvane::common {

namespace {

constexpr char kSection[] = "Export";
constexpr char kKey[] = "StandardMp4";

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Also strips "\r", so lines of a file with CRLF endings, which are split at "\n" only, still
// match.
std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

bool ReadSaveMp4() {
    return platform::GetProfileString(IniFileName, kSection, kKey, "0") == "1";
}

std::string WithProfileString(const std::string& text, const std::string& section,
                              const std::string& key, const std::string& value) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    const std::string wantedSection = "[" + Lower(section) + "]";
    const std::string entry = key + "=" + value;
    bool inSection = false;
    bool seenSection = false;
    // Stays at the end of the text when no other section follows the wanted one.
    std::size_t sectionEnd = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string trimmed = Trimmed(lines[i]);
        if (!trimmed.empty() && trimmed[0] == '[') {
            if (inSection) {
                sectionEnd = i;
                break;
            }
            // Only the first section of that name is entered; a later one with the same name is
            // left alone.
            inSection = !seenSection && Lower(trimmed) == wantedSection;
            seenSection = seenSection || inSection;
            continue;
        }
        const std::size_t eq = trimmed.find('=');
        // The whole name before "=" must match, so a line such as ";StandardMp4=1" is no match and
        // stays as it is.
        if (inSection && eq != std::string::npos &&
            Lower(Trimmed(trimmed.substr(0, eq))) == Lower(key)) {
            lines[i] = entry;
            std::string out;
            for (const std::string& line : lines) out += line + "\n";
            return out;
        }
    }
    if (seenSection) {
        // Before the blank lines that end the section.
        while (sectionEnd > 0 && Trimmed(lines[sectionEnd - 1]).empty()) --sectionEnd;
        // With "[Export]", "", "[View]" the end moves back from 2 to 1 and the entry lands right
        // under its header. The header is not blank, so the search cannot run past it.
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(sectionEnd), entry);
    } else {
        // Sets the new section off with one blank line, unless the text is empty or already ends
        // in one.
        if (!lines.empty() && !Trimmed(lines.back()).empty()) lines.emplace_back();
        lines.push_back("[" + section + "]");
        lines.push_back(entry);
    }
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

bool WriteSaveMp4(bool save) {
    if (IniFileName.empty()) return false;
    const std::filesystem::path file = platform::PathFromUtf8(IniFileName);
    std::string text;
    {
        std::ifstream in(file, std::ios::binary);
        // A missing file leaves the text empty, and the result is then just the section and its
        // key.
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::filesystem::path partial = file;
    partial += ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << WithProfileString(text, kSection, kKey, save ? "1" : "0");
        // Closing first flushes the buffer, so a write that fails only then still shows in the
        // check below and the settings file stays untouched.
        out.close();
        if (!out) return false;
    }
    std::error_code error;
    // The partial file lies in the same folder, so the rename stays within one file system.
    std::filesystem::rename(partial, file, error);
    return !error;
}

}  // namespace corvane::common
