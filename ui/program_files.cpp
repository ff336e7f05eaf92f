#include "ui/program_files.h"

#include <QCoreApplication>
#include <QDir>

#include "ui/unit_corvane_file.h"

namespace corvane::ui {

// Qt gives these with '/' separators on every system; toStdString is UTF-8, so a folder
// outside the system's code page still names the right file.
std::string SettingsFileBesideProgram() {
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + "/corvane-files.ini")
        .toStdString();
}

std::string ProgramTitle() {
    return AppTitleFromPath(
        QDir::toNativeSeparators(QCoreApplication::applicationFilePath()).toStdString());
}

}  // namespace corvane::ui
