#pragma once
// The font of everything the window does not set itself: message boxes, the file dialog.

namespace corvane::ui {

// The sans faces asked for, in order, after the system's own.
extern const char* const kSansFaces[];

// On Windows, the system's dialog face with sans faces after it. The system names it
// "MS Shell Dlg", which Windows maps to its own sans face; where that map is missing (under
// wine Qt sees only the host's fonts) Qt would take the first face it knows, which may be a
// serif one. Elsewhere the desktop's font stays.
void UseSansDefaultFont();

}  // namespace corvane::ui
