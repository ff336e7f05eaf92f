#pragma once
// Qt forms of the dialog and clock seams.
#include "platform/qt/user_dialogs.h"

class QWidget;

namespace corvane::platform {

class QtUserDialogs final : public UserDialogs {
  public:
    // Message boxes belong to `owner` when given, else to the active window.
    explicit QtUserDialogs(QWidget* owner = nullptr) : owner_(owner) {}
    void SetOwner(QWidget* owner) { owner_ = owner; }

    void ShowMessage(const std::string& text, const std::string& caption,
                     MessageIcon icon) override;
    bool AskYesNo(const std::string& text, const std::string& caption) override;
    void ShowError(const std::string& text, const std::string& title) override;
    std::optional<std::vector<std::string>> OpenFiles(const OpenFileRequest& request) override;

  private:
    QWidget* owner_;
};

class QtClock final : public Clock {
  public:
    LocalDate Today() const override;
};

}  // namespace corvane::platform
