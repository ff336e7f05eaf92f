// One run as a user makes it: real recordings made with ffmpeg, added through the window,
// joined by the real worker and playback library, and read back by ffprobe.
#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include "platform/qt/qt_dispatcher.h"
#include "tests/support/ffprobe_checks.h"
#include "tests/ui/scripted_services.h"
#include "ui/unit_corvane_file.h"

using namespace corvane;

class WindowE2eTest : public QObject {
    Q_OBJECT

  private slots:
    // Objects are declared in the order of their dependence: the folder first, then the scripted
    // services, then the window, so the window goes first at the end and the folder is removed
    // last.
    void joinsRealRecordings() {
        if (!testsupport::HaveFfmpeg()) QSKIP("ffmpeg and ffprobe are needed");
        QTemporaryDir tmp;
        const std::string dir = tmp.path().toStdString();
        testsupport::RecordingOptions options;
        options.audio = true;
        options.seconds = 2;
        std::vector<std::string> recordings;
        for (int i = 0; i < 3; ++i) {
            // At 25 frames a second, 2 seconds are 50 frames, so the recordings begin at frames 0,
            // 50 and 100 and continue one another.
            options.firstFrame = i * 50;
            recordings.push_back(testsupport::MakeTestRecording(
                dir, "CAM01_part" + std::to_string(i) + ".mp4", options));
        }

        platform::QtDispatcher dispatcher;
        ui::testing::ScriptedDialogs dialogs;
        ui::testing::ScriptedDrives drives;
        ui::testing::FixedClock clock;
        const std::string root = dir + "/";
        drives.table[0] = {platform::DriveType::Fixed, root};
        // ScriptedDrives answers -1 for a path it does not know, so the real free space is entered
        // under exactly the root that slot 0 gives.
        drives.free[root] = platform::SystemDrives()->FreeBytes(root);
        ui::TFrmCorvaneFile window(
            {dispatcher, dialogs, drives, clock, platform::SystemSleeper(), "corvane-files"});
        window.show();

        // Picked out of order: the list puts them in name order, the order of joining.
        dialogs.Pick({recordings[2], recordings[0], recordings[1]});
        window.Btn1Click();
        QCOMPARE(window.LV1->topLevelItemCount(), 3);
        // The blanks around the name must be dropped: the result is looked for as joined.mp4.
        window.Edit2->setText("  joined ");
        window.Btn3Click();
        // Waits for both, as the window's state and the worker end separately. The macro keeps
        // processing events, which the worker's calls to the UI thread need.
        QTRY_VERIFY_WITH_TIMEOUT(!window.Running() && !window.WorkerActive(), 60000);

        QCOMPARE(dialogs.shown.size(), std::size_t{1});
        QCOMPARE(dialogs.shown[0].text, std::string("Corvane Files is OK."));
        QCOMPARE(window.LV1->topLevelItemCount(), 0);
        const std::string joined = root + "_Backup_/joined.mp4";
        const std::vector<std::string> faults =
            testsupport::CheckJoined(joined, recordings, 1.0 / 25);
        // Gathers the faults into one text, so a failure prints them all at once.
        std::string report;
        for (const std::string& fault : faults) report += fault + "\n";
        QVERIFY2(faults.empty(), report.c_str());
    }
};

QTEST_MAIN(WindowE2eTest)
#include "window_e2e_test.moc"
