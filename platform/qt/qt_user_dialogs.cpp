#include "platform/qt/qt_user_dialogs.h"

#include <QApplication>
#include <QDate>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace corvane::platform {
namespace {

QMessageBox::Icon ToQt(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Information:
            return QMessageBox::Information;
        case MessageIcon::Warning:
            return QMessageBox::Warning;
        case MessageIcon::Error:
            return QMessageBox::Critical;
        case MessageIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

// Qt's own dialog refuses typed names of missing files when several may be picked; the
// program lists such a name with size 0, so acceptance only checks folders.
class OpenDialog final : public QFileDialog {
  public:
    using QFileDialog::QFileDialog;

  protected:
    void accept() override {
        const QStringList files = selectedFiles();
        if (files.isEmpty()) return;
        // A typed folder name opens that folder, as in any file dialog.
        if (files.size() == 1 && QFileInfo(files.front()).isDir()) {
            QFileDialog::accept();
            return;
        }
        QDialog::accept();
    }
};

}  // namespace

void QtUserDialogs::ShowMessage(const std::string& text, const std::string& caption,
                                MessageIcon icon) {
    QWidget* owner = owner_ ? owner_ : QApplication::activeWindow();
    QMessageBox box(ToQt(icon), QString::fromStdString(caption), QString::fromStdString(text),
                    QMessageBox::Ok, owner);
    box.exec();
}

void QtUserDialogs::ShowError(const std::string& text, const std::string& title) {
    // Owned by the application, not a window: application-modal disables every window.
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(title),
                    QString::fromStdString(text), QMessageBox::Ok, nullptr);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

std::optional<std::vector<std::string>> QtUserDialogs::OpenFiles(const OpenFileRequest& request) {
    QWidget* owner = owner_ ? owner_ : QApplication::activeWindow();
    OpenDialog dialog(owner, QString(), QString::fromStdString(request.initialFolder));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(request.multiSelect ? QFileDialog::ExistingFiles : QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilter(
        QString::fromStdString(request.filterName + " (" + request.filterPattern + ")"));
    dialog.setSizeGripEnabled(true);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    std::vector<std::string> paths;
    for (const QString& file : dialog.selectedFiles()) paths.push_back(file.toStdString());
    return paths;
}

LocalDate QtClock::Today() const {
    const QDate today = QDate::currentDate();
    return {today.year(), today.month(), today.day()};
}

}  // namespace corvane::platform
