/*
 * Looks up one settings value by section and key, in a single pass over the text that stops at the
 * first answer. Each GetProfileString call reads the whole file again and hands its text to
 * ProfileStringInText, so nothing is kept between calls. On Windows the bytes are first turned
 * into UTF-8 and a bare file name is sought in the system's folder; elsewhere bytes and path are
 * used as given. An empty file name, an unreadable file, or a missing section or key gives the
 * caller's fallback.
 */
#include "platform/ini_reader.h"

#if defined(_WIN32)
#include <windows.h>
#undef GetProfileString  // the system's macro would rename the function below

#include <filesystem>
#include <vector>

#include "platform/wide_text.h"
#endif
#include <fstream>
#include <sstream>
#include <string_view>

namespace corvane::platform {

namespace {

// Blanks and control characters are cut from both ends of names and values.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return s;
}

// Only ASCII letters fold, whatever the locale; bytes of multi-byte UTF-8 characters stay as they
// are, so accented letters must match exactly.
char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

}  // namespace

std::string ProfileStringInText(const std::string& text, const std::string& section,
                                const std::string& key, const std::string& fallback) {
    std::istringstream in(text);
    const std::string_view wantSection = Trim(section);
    const std::string_view wantKey = Trim(key);
    bool inSection = false;
    bool sectionSeen = false;
    bool firstLine = true;
    std::string raw;
    while (std::getline(in, raw)) {
        std::string_view line = raw;
        if (firstLine && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);  // UTF-8 mark
        firstLine = false;
        // This also removes the carriage return that getline leaves on lines ending in CR LF.
        line = Trim(line);
        // A semicolon starts a comment only at the front of a line: "a=1 ; x" has the value "1 ;
        // x".
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            // Only the first section of a name is read; a later one of the same name is not.
            if (inSection) return fallback;
            std::size_t close = line.find(']');
            // For "[Main]" the bracket is at 5, so 4 characters from position 1 are taken; without
            // a closing bracket the name runs to the line's end.
            std::string_view name =
                Trim(line.substr(1, close == std::string_view::npos ? line.npos : close - 1));
            inSection = !sectionSeen && SameName(name, wantSection);
            sectionSeen = sectionSeen || inSection;
            continue;
        }
        if (!inSection) continue;
        std::size_t eq = line.find('=');
        // The first equals sign splits the line, so "a=b=c" is key "a" with value "b=c". A line
        // without one is skipped.
        if (eq == std::string_view::npos || !SameName(Trim(line.substr(0, eq)), wantKey)) continue;
        std::string_view value = Trim(line.substr(eq + 1));
        // A value wholly inside one pair of matching quotes is given without them.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        // The first matching key decides, and the length cut comes after the quotes are gone. An
        // empty value is returned as empty, not as the fallback.
        return std::string(value.substr(0, kProfileStringMax));
    }
    return fallback;
}

#if defined(_WIN32)

namespace {

// Empty input gives false, since the system call returns 0 for a length of zero.
bool ValidUtf8(const std::string& bytes) {
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(),
                               static_cast<int>(bytes.size()), nullptr, 0) > 0;
}

std::string Utf8FromCodePage(UINT codePage, const std::string& bytes) {
    const int size = static_cast<int>(bytes.size());
    // The first call only measures, so that the buffer can be sized for the second.
    const int count = MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(count), L'\0');
    MultiByteToWideChar(codePage, 0, bytes.data(), size, wide.data(), count);
    return Utf8FromWide(wide);
}

std::string Utf8FromUtf16(const std::string& bytes, bool bigEndian) {
    std::wstring wide;
    // Starts past the two-byte mark; an odd last byte is dropped. Little-endian 41 00 gives
    // 0x0041.
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        wide += static_cast<wchar_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
    }
    return Utf8FromWide(wide);
}

// A bare file name is looked up in the Windows folder, as the system's profile reader does.
std::wstring ProfilePath(const std::string& file) {
    const std::wstring path = WidePath(file);
    // Any separator or drive colon keeps the path as given, even a relative one.
    if (path.find_first_of(L"\\/:") != std::wstring::npos) return path;
    std::vector<wchar_t> folder(MAX_PATH + 1);
    const UINT length = GetWindowsDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
    return std::wstring(folder.data(), length) + L"\\" + path;
}

}  // namespace

// The marks are tested first because they settle the encoding; unmarked bytes that are not valid
// UTF-8 are read in the system's ANSI code page.
std::string SettingsTextAsUtf8(const std::string& bytes) {
    if (bytes.starts_with("\xFF\xFE")) return Utf8FromUtf16(bytes, false);
    if (bytes.starts_with("\xFE\xFF")) return Utf8FromUtf16(bytes, true);
    // A UTF-8 mark is left for the parser, which skips it.
    if (bytes.starts_with("\xEF\xBB\xBF") || ValidUtf8(bytes)) return bytes;
    return Utf8FromCodePage(CP_ACP, bytes);
}

std::string GetProfileString(const std::string& file, const std::string& section,
                             const std::string& key, const std::string& fallback) {
    if (file.empty()) return fallback;
    // Binary mode keeps the bytes unchanged, which UTF-16 text needs: newline translation would
    // break its byte pairs.
    std::ifstream in(std::filesystem::path(ProfilePath(file)), std::ios::binary);
    if (!in) return fallback;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return ProfileStringInText(SettingsTextAsUtf8(bytes.str()), section, key, fallback);
}

#else

std::string GetProfileString(const std::string& file, const std::string& section,
                             const std::string& key, const std::string& fallback) {
    if (file.empty()) return fallback;
    std::ifstream in(file, std::ios::binary);
    if (!in) return fallback;
    std::ostringstream text;
    text << in.rdbuf();
    return ProfileStringInText(text.str(), section, key, fallback);
}

#endif

}  // namespace corvane::platform
