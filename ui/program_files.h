#pragma once
// What the program finds from where it was started: its settings file and its title. Paths in
// the program's form (UTF-8, the system's separator), whatever the folder is called.
#include <string>

namespace corvane::ui {

// The settings file beside the program. Needs the application object.
std::string SettingsFileBesideProgram();

// The title of the application's error box, from the program file's name (AppTitleFromPath).
// Needs the application object.
std::string ProgramTitle();

}  // namespace corvane::ui
