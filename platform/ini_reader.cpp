#include "platform/ini_reader.h"

#if defined(_WIN32)
#include <windows.h>
#undef GetProfileString  // the system's macro would rename the function below

#include <vector>

#include "platform/wide_text.h"
#else
#include <fstream>
#include <string_view>
#endif

namespace corvane::platform {

#if defined(_WIN32)

// The system's own profile reader, which the settings file was written for. A relative file
// name is looked up in the Windows folder, as that reader does.
std::string GetProfileString(const std::string& file, const std::string& section,
                             const std::string& key, const std::string& fallback) {
    if (file.empty()) return fallback;
    // The reader trims the default it is given; a default no value can take tells a missing
    // key from an empty value, and `fallback` is then given back as it is.
    const wchar_t* const missing = L"\x1\x2";
    std::vector<wchar_t> buffer(kProfileStringMax + 1);
    const DWORD length = GetPrivateProfileStringW(
        WideFromUtf8(section).c_str(), WideFromUtf8(key).c_str(), missing, buffer.data(),
        static_cast<DWORD>(buffer.size()), WideFromUtf8(file).c_str());
    const std::wstring value(buffer.data(), length);
    return value == missing ? fallback : Utf8FromWide(value);
}

#else

namespace {

// Blanks and control characters are cut from both ends of names and values.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return s;
}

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

std::string GetProfileString(const std::string& file, const std::string& section,
                             const std::string& key, const std::string& fallback) {
    if (file.empty()) return fallback;
    std::ifstream in(file, std::ios::binary);
    if (!in) return fallback;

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
        line = Trim(line);
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            // Only the first section of a name is read; a later one of the same name is not.
            if (inSection) return fallback;
            std::size_t close = line.find(']');
            std::string_view name =
                Trim(line.substr(1, close == std::string_view::npos ? line.npos : close - 1));
            inSection = !sectionSeen && SameName(name, wantSection);
            sectionSeen = sectionSeen || inSection;
            continue;
        }
        if (!inSection) continue;
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos || !SameName(Trim(line.substr(0, eq)), wantKey)) continue;
        std::string_view value = Trim(line.substr(eq + 1));
        // A value wholly inside one pair of matching quotes is given without them.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return std::string(value.substr(0, kProfileStringMax));
    }
    return fallback;
}

#endif

}  // namespace corvane::platform
