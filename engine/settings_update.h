#pragma once
// Keeps a choice the user made in the window in the settings file: one key of one section
// changed in place, every other line (comments included) kept as it was.
#include <string>

namespace corvane::engine {

// `text` with `key=value` in `[section]`: the section's first line of the key replaced (names
// matched without regard to ASCII case, as the reader matches them), else the line added at
// the end of the section's lines, else the section added at the end.
std::string WithSetting(const std::string& text, const std::string& section, const std::string& key,
                        const std::string& value);

// Reads `file` (missing: empty), sets the key and writes it back through a partial file.
// Empty when kept, else the trouble in words.
std::string KeepSetting(const std::string& file, const std::string& section, const std::string& key,
                        const std::string& value);

}  // namespace corvane::engine
