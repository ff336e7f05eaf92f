#include "platform/qt/qt_user_dialogs.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>

#include "platform/qt/qt_path.h"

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

// The names in the dialog's name field: each quoted name when there are quotes, else the whole
// text; relative to the dialog's folder, a leading "~" meaning the home folder. Qt's form of
// the paths ('/' separators).
QStringList NamesInField(const QString& text, const QDir& folder) {
    QStringList names;
    if (text.contains(u'"')) {
        const QStringList tokens = text.split(u'"');
        // "a" "b": the odd tokens are the names, the even ones what lies between them.
        for (qsizetype i = 1; i < tokens.size(); i += 2) {
            if (!tokens[i].isEmpty()) names << tokens[i];
        }
    } else if (!text.trimmed().isEmpty()) {
        names << text;
    }
    QStringList paths;
    for (const QString& name : names) {
        // On Windows a name may be typed with either separator.
        QString path = QDir::fromNativeSeparators(name);
        if (path == u'~' || path.startsWith(QStringLiteral("~/")))
            path = QDir::homePath() + path.mid(1);
        paths << QDir::cleanPath(folder.absoluteFilePath(path));
    }
    return paths;
}

// Qt's own dialog refuses typed names of missing files when several may be picked; the
// program lists such a name with size 0, so acceptance only checks folders.
//
// What was picked is read from the name field, never from the view's selection: while names
// are typed, the field's completion selects in the view each folder and file that the text
// passes through (the root, the folders on the way, a look-alike folder beside the one
// meant), and Qt then returns that selection in place of the typed names; when the field has
// no focus, that selection is even written back into it as bare names. Picking in the view
// writes the picked names into the field, so the field holds both kinds of choice.
class OpenDialog final : public QFileDialog {
  public:
    using QFileDialog::QFileDialog;

    const QStringList& Chosen() const { return chosen_; }

  protected:
    void showEvent(QShowEvent* event) override {
        QFileDialog::showEvent(event);
        // The selecting as names are typed is Qt's own step; where this Qt has it by that
        // name, it is turned off (the field's completer still offers names).
        auto* field = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (field != nullptr &&
            metaObject()->indexOfSlot("_q_autoCompleteFileName(QString)") >= 0) {
            QObject::disconnect(field, SIGNAL(textChanged(QString)), this,
                                SLOT(_q_autoCompleteFileName(QString)));
        }
    }
    void accept() override {
        auto* field = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (field == nullptr) return;
        const QStringList paths = NamesInField(field->text(), directory());
        if (paths.isEmpty()) return;
        // A typed folder name opens that folder, as in any file dialog.
        if (paths.size() == 1 && QFileInfo(paths.front()).isDir()) {
            setDirectory(paths.front());
            field->clear();
            return;
        }
        QStringList files;
        for (const QString& path : paths) {
            if (!QFileInfo(path).isDir()) files << path;
        }
        if (files.isEmpty()) return;
        chosen_ = files;
        QDialog::accept();
    }

  private:
    QStringList chosen_;
};

}  // namespace

void QtUserDialogs::ShowMessage(const std::string& text, const std::string& caption,
                                MessageIcon icon) {
    QWidget* owner = owner_ ? owner_ : QApplication::activeWindow();
    QMessageBox box(ToQt(icon), QString::fromStdString(caption), QString::fromStdString(text),
                    QMessageBox::Ok, owner);
    box.exec();
}

bool QtUserDialogs::AskYesNo(const std::string& text, const std::string& caption) {
    QWidget* owner = owner_ ? owner_ : QApplication::activeWindow();
    QMessageBox box(QMessageBox::Question, QString::fromStdString(caption),
                    QString::fromStdString(text), QMessageBox::Yes | QMessageBox::No, owner);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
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
    // A filter named by its own pattern is shown as that pattern alone ("*.mp4"), not twice.
    const std::string filter = request.filterName == request.filterPattern
                                   ? request.filterPattern
                                   : request.filterName + " (" + request.filterPattern + ")";
    dialog.setNameFilter(QString::fromStdString(filter));
    dialog.setSizeGripEnabled(true);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    std::vector<std::string> paths;
    // The program's form of the paths: "C:\x\a.mp4" on Windows.
    for (const QString& file : dialog.Chosen()) paths.push_back(PathFromQt(file));
    return paths;
}

LocalDate QtClock::Today() const {
    const QDate today = QDate::currentDate();
    return {today.year(), today.month(), today.day()};
}

}  // namespace corvane::platform
