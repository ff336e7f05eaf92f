#pragma once
// The prompt texts of the low-space message, looked up in the settings file.
#include <string>

namespace corvane::common {

// Path of the settings file; empty names no file. Set once at start-up, before the window.
extern std::string IniFileName;

// The value of `key` in section "Search" of the settings file; empty when the file, the
// section or the key is missing.
std::string ReadPrompt(const std::string& key);

// The pause after each 100 KiB of the byte copy and after each recording, in ms: key "PauseMs"
// in section "Run" of the settings file; 50 when the file, the section or the key is missing
// or the value is not a whole number from 0 to 600000.
int ReadPauseMs();

}  // namespace corvane::common
