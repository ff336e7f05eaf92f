#pragma once
// Seams for what the window shows modally and asks of the machine: message boxes, the error
// box, the open-file dialog and today's date. Tests answer them from a script.
#include <optional>
#include <string>
#include <vector>

namespace corvane::platform {

enum class MessageIcon { None, Information, Warning, Error };

struct OpenFileRequest {
    std::string filterName;     // what the filter choice is called, e.g. "*.mp4"
    std::string filterPattern;  // which files it shows, e.g. "*.mp4"
    std::string initialFolder;  // a real folder
    bool multiSelect = true;
};

class UserDialogs {
  public:
    virtual ~UserDialogs() = default;
    // A modal box with an OK button only, owned by the main window.
    virtual void ShowMessage(const std::string& text, const std::string& caption,
                             MessageIcon icon) = 0;
    // A modal question with Yes and No buttons, owned by the main window; No is the default
    // (Enter) and the answer to Escape or closing the box. True for Yes.
    virtual bool AskYesNo(const std::string& text, const std::string& caption) = 0;
    // The application's error box: error icon, OK button, every window of the program disabled.
    virtual void ShowError(const std::string& text, const std::string& title) = 0;
    // Full paths in the order the dialog gives them; nothing when the user cancels.
    // A typed name need not exist.
    virtual std::optional<std::vector<std::string>> OpenFiles(const OpenFileRequest& request) = 0;
};

struct LocalDate {
    int year = 0;
    int month = 0;  // 1 .. 12
    int day = 0;    // 1 .. 31
};

class Clock {
  public:
    virtual ~Clock() = default;
    virtual LocalDate Today() const = 0;
};

}  // namespace corvane::platform
