// Start-up: the settings file beside the program, the main window, and the message loop
// until the main window closes. Nothing is read from the command line.
#include <QApplication>
#include <QDir>
#include <QIcon>
#include <cstdio>

#include "common/prompt_text.h"
#include "platform/display.h"
#include "platform/drives.h"
#include "platform/file_io.h"
#include "platform/qt/qt_dispatcher.h"
#include "platform/qt/qt_user_dialogs.h"
#include "platform/sleeper.h"
#include "ui/default_font.h"
#include "ui/program_files.h"
#include "ui/unit_corvane_file.h"

int main(int argc, char** argv) {
    using namespace corvane;
    // Without a display Qt would abort with its own message; say plainly what to do instead.
    if (!platform::HasDisplay()) {
        std::fputs(
            "Corvane Files needs a graphical display, and none is set (DISPLAY or "
            "WAYLAND_DISPLAY).\nRun it on a desktop, or under a virtual display: "
            "xvfb-run ./scripts/run.sh\n",
            stderr);
        return 2;
    }
    platform::TreatFileSizeLimitAsError();
    QApplication app(argc, argv);
    ui::UseSansDefaultFont();
    // The program's icon for its windows and the task bar: every size made from one SVG.
    QIcon icon;
    for (const QString& png : QDir(":/icons").entryList()) icon.addFile(":/icons/" + png);
    app.setWindowIcon(icon);
    common::IniFileName = ui::SettingsFileBesideProgram();

    platform::QtDispatcher dispatcher;
    platform::QtUserDialogs dialogs;
    platform::QtClock clock;
    const std::unique_ptr<platform::Drives> drives = platform::SystemDrives();
    ui::TFrmCorvaneFile FrmCorvaneFile(
        {dispatcher,
         dialogs,
         *drives,
         clock,
         platform::SystemSleeper(),
         ui::ProgramTitle(),
         {},  // the sleeper's clock
         // A run that does not stop after the window closed must not keep the program alive.
         &ui::EndProcessNow});
    dialogs.SetOwner(&FrmCorvaneFile);
    FrmCorvaneFile.show();
    return app.exec();
}
