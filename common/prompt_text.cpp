#include "common/prompt_text.h"

#include <charconv>

#include "platform/ini_reader.h"

namespace corvane::common {

std::string IniFileName;

std::string ReadPrompt(const std::string& key) {
    // The reader opens and releases the file itself; an empty name yields the default.
    return platform::GetProfileString(IniFileName, "Search", key, "");
}

int ReadPauseMs() {
    constexpr int kDefault = 50;
    const std::string text = platform::GetProfileString(IniFileName, "Run", "PauseMs", "");
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0 ||
        value > 600'000)
        return kDefault;
    return value;
}

}  // namespace corvane::common
