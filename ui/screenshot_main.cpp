// corvane-files-shot OUT.png FOLDER RECORDING...: pictures the real window during a real run.
// The recordings are added as if picked in the open-file dialog, FOLDER is typed as the
// Backup Path, the run starts, and the window grabs itself when the progress bar is about
// half way. Messages are answered at once; the program ends with the run. For the README.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QProgressBar>
#include <QTimer>
#include <cstdio>
#include <functional>

#include "common/prompt_text.h"
#include "platform/drives.h"
#include "platform/qt/qt_dispatcher.h"
#include "platform/sleeper.h"
#include "ui/default_font.h"
#include "ui/program_files.h"
#include "ui/unit_corvane_file.h"

namespace {

using namespace corvane;

class PickedDialogs final : public platform::UserDialogs {
  public:
    explicit PickedDialogs(std::vector<std::string> picked) : picked_(std::move(picked)) {}
    void ShowMessage(const std::string& text, const std::string&, platform::MessageIcon) override {
        std::fprintf(stderr, "message: %s\n", text.c_str());
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }
    // The picture's run writes no file that exists: nothing to replace.
    bool AskYesNo(const std::string& text, const std::string&) override {
        std::fprintf(stderr, "question (answered No): %s\n", text.c_str());
        return false;
    }
    void ShowError(const std::string& text, const std::string&) override {
        std::fprintf(stderr, "error: %s\n", text.c_str());
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }
    std::optional<std::vector<std::string>> OpenFiles(const platform::OpenFileRequest&) override {
        return picked_;
    }

  private:
    std::vector<std::string> picked_;
};

class FixedDate final : public platform::Clock {
  public:
    platform::LocalDate Today() const override { return {2024, 3, 15}; }
};

// Real pauses; at each, the UI thread checks whether the picture is due.
class ShotSleeper final : public platform::Sleeper {
  public:
    explicit ShotSleeper(std::function<void()> atPause) : atPause_(std::move(atPause)) {}
    void SleepMs(int ms) override {
        atPause_();
        platform::SystemSleeper().SleepMs(ms);
    }

  private:
    std::function<void()> atPause_;
};

}  // namespace

int main(int argc, char** argv) {
    constexpr char kUsage[] = "usage: corvane-files-shot OUT.png FOLDER RECORDING RECORDING...\n";
    if (argc < 5) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    QApplication app(argc, argv);
    ui::UseSansDefaultFont();
    common::IniFileName = ui::SettingsFileBesideProgram();
    // Qt's arguments, not argv: on Windows argv is in the ANSI code page, which may not hold
    // the names. Paths go to the window in the program's form. Qt's own options are gone.
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 5) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const QString out = args[1];
    const std::string folder = QDir::toNativeSeparators(args[2]).toStdString();
    std::vector<std::string> picked;
    for (qsizetype i = 3; i < args.size(); ++i)
        picked.push_back(QDir::toNativeSeparators(args[i]).toStdString());

    platform::QtDispatcher dispatcher;
    PickedDialogs dialogs(std::move(picked));
    FixedDate clock;
    const std::unique_ptr<platform::Drives> drives = platform::SystemDrives();
    std::unique_ptr<ui::TFrmCorvaneFile> window;
    bool saved = false;
    ShotSleeper sleeper([&] {
        dispatcher.Invoke([&] {
            const QProgressBar* bar = window->ProgressBar1;
            if (saved || bar->isHidden() || bar->value() * 2 < bar->maximum()) return;
            saved = window->grab().save(out);
        });
    });
    window = std::make_unique<ui::TFrmCorvaneFile>(
        ui::WindowServices{dispatcher, dialogs, *drives, clock, sleeper, "corvane-files-shot"});
    window->show();
    QTimer::singleShot(300, window.get(), [&] {
        window->Btn1Click();
        window->DiskBox->setEditText(QString::fromStdString(folder));
        window->Edit2->setText("CAM01_joined");
        window->Btn3Click();
    });
    app.exec();
    window.reset();
    if (!saved) {
        std::fputs("corvane-files-shot: the run ended before the picture was taken\n", stderr);
        return 1;
    }
    std::printf("%s\n", out.toStdString().c_str());
    return 0;
}
