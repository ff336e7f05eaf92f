#pragma once
// The window's "Also save a standard MP4" choice, kept in the settings file ([Export]
// StandardMp4=1), so it stays chosen from one start of the program to the next.
#include <string>

namespace corvane::common {

// True when the settings file (IniFileName) says so; false without the file, the key or a 1.
bool ReadSaveMp4();
// Writes the choice into the settings file, keeping every other line as it was (through a
// partial file put in place by a rename); false when it could not be written.
bool WriteSaveMp4(bool save);

// The settings text with `key` of `section` set to `value`: the first such key in the first
// such section (matched without regard to ASCII case, as the reader does) is replaced, else the
// key is added at the section's end, else the section is added at the end.
std::string WithProfileString(const std::string& text, const std::string& section,
                              const std::string& key, const std::string& value);

}  // namespace corvane::common
