// The main window against scripted dialogs, drives and clock, with the real run list and, in
// the run tests, the real worker on the Qt dispatcher.
#include <QAbstractItemView>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

#include "common/prompt_text.h"
#include "common/run_texts.h"
#include "common/size_limit_text.h"
#include "common/size_text.h"
#include "engine/run_list.h"
#include "engine/shared_state.h"
#include "engine/write_file_thread.h"
#include "platform/file_size_limit.h"
#include "platform/ini_reader.h"
#include "platform/paths.h"
#include "platform/qt/qt_dispatcher.h"
#include "platform/qt/qt_path.h"
#include "tests/playback/stream_builder.h"
#include "tests/ui/scripted_services.h"
#include "ui/default_font.h"
#include "ui/program_files.h"
#include "ui/timeline_window.h"
#include "ui/unit_corvane_file.h"

using namespace corvane;
using ui::testing::FixedClock;
using ui::testing::HookSleeper;
using ui::testing::ScriptedDialogs;
using ui::testing::ScriptedDrives;

namespace {

constexpr std::int64_t kPlenty = std::int64_t{1} << 40;

std::vector<std::string> Names(const QTreeWidget& list) {
    std::vector<std::string> names;
    for (int i = 0; i < list.topLevelItemCount(); ++i) {
        names.push_back(list.topLevelItem(i)->text(0).toStdString());
    }
    return names;
}

// A path written with '/' in the program's form: the system's separator ("C:\x" on Windows).
std::string Native(const std::string& path) {
    return QDir::toNativeSeparators(QString::fromStdString(path)).toStdString();
}

// Files are read and written through Qt, which takes the UTF-8 names on every system.
std::string ReadAll(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().toStdString();
}

void WriteAll(const std::string& path, const std::string& bytes) {
    QFile file(QString::fromStdString(path));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes.data(), qint64(bytes.size()));
}

// Another name for the file `target`. A symbolic link; on Windows a hard link, since symbolic
// links need a privilege there (and QFile::link makes a shortcut, which is a file of its own).
bool LinkFile(const std::string& target, const std::string& link) {
#if defined(_WIN32)
    std::error_code error;
    std::filesystem::create_hard_link(
        std::filesystem::path(QString::fromStdString(target).toStdWString()),
        std::filesystem::path(QString::fromStdString(link).toStdWString()), error);
    return !error;
#else
    return QFile::link(QString::fromStdString(target), QString::fromStdString(link));
#endif
}

std::vector<std::string> Tips(const QTreeWidget& list) {
    std::vector<std::string> tips;
    for (int i = 0; i < list.topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list.topLevelItem(i);
        // The whole row shows the same tip.
        if (item->toolTip(1) != item->toolTip(0) || item->toolTip(2) != item->toolTip(0))
            return {"columns differ in row " + std::to_string(i)};
        tips.push_back(item->toolTip(0).toStdString());
    }
    return tips;
}

// Local time for the test: two hours east of UTC, whatever the machine's zone.
class LocalZone {
  public:
    explicit LocalZone(const char* tz) {
        if (qEnvironmentVariableIsSet("TZ")) old_ = qgetenv("TZ");
        qputenv("TZ", tz);
        ReadZone();
    }
    ~LocalZone() {
        if (old_) {
            qputenv("TZ", *old_);
        } else {
            qunsetenv("TZ");
        }
        ReadZone();
    }

  private:
    static void ReadZone() {
#if defined(_WIN32)
        _tzset();
#else
        tzset();
#endif
    }
    std::optional<QByteArray> old_;
};

// Sends a drag over LV1's entries and then, when `drop`, the drop; true when the window took
// it.
bool DragOnto(QTreeWidget& list, const QMimeData& data, bool drop) {
    const QPoint at(20, 20);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    enter.setAccepted(false);
    QCoreApplication::sendEvent(list.viewport(), &enter);
    if (!drop) return enter.isAccepted();
    QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    dropped.setAccepted(false);
    QCoreApplication::sendEvent(list.viewport(), &dropped);
    return dropped.isAccepted();
}

// A dropped file's URL, as the system gives it ("file:///C:/x/a.mp4" on Windows).
QUrl FileUrl(const std::string& path) {
    return QUrl::fromLocalFile(QDir::fromNativeSeparators(QString::fromStdString(path)));
}

}  // namespace

class WindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> tmp_;
    std::unique_ptr<platform::QtDispatcher> dispatcher_;
    std::unique_ptr<ScriptedDialogs> dialogs_;
    std::unique_ptr<ScriptedDrives> drives_;
    std::unique_ptr<FixedClock> clock_;
    std::unique_ptr<HookSleeper> sleeper_;
    std::unique_ptr<ui::TFrmCorvaneFile> w_;
    // The window's clock for its bound on closing: real time unless a test steps it.
    std::function<std::uint64_t()> now_;
    // Clock readings at which the window asked for the process to end.
    std::vector<std::uint64_t> endAsked_;
    std::vector<bool> visibleAtEnd_;  // the window's visibility when the process end was asked
    // The list's reads of a recording's contents, when a test counts them.
    engine::VerdictReader::Check checkFile_;

    // The temporary folder in the program's form, as the open-file dialog gives paths.
    std::string Dir() const { return Native(tmp_->path().toStdString()); }
    // `name` (with '/' between folders) in the temporary folder.
    std::string In(const std::string& name) const { return Native(Dir() + "/" + name); }
    // A file of `size` bytes (sparse) in the temporary folder; returns its path.
    std::string MakeFile(const std::string& name, std::int64_t size) {
        const std::string path = In(name);
        QFile file(QString::fromStdString(path));
        file.open(QIODevice::WriteOnly);
        file.resize(size);
        return path;
    }
    // A file filled with a byte pattern that depends on `seed`.
    // A recording of `size` bytes as the library reads one: a bare program stream of packs
    // with rising clocks, each holding one video packet of bytes that differ by `seed`. No
    // timestamps, so a replay hands its packs back unchanged and a join is the files' bytes
    // one after the other. Below 20 bytes it is plain data, which is no recording.
    std::string MakeDataFile(const std::string& name, int size, int seed) {
        std::string bytes;
        int left = size;
        for (std::uint64_t scr = 0; left >= 20; scr += 3600) {
            const int pack = left >= 2048 + 20 ? 2048 : left;
            const unsigned char header[14] = {
                0x00,
                0x00,
                0x01,
                0xBA,
                static_cast<unsigned char>(0x44 | ((scr >> 27) & 0x38) | ((scr >> 28) & 0x03)),
                static_cast<unsigned char>((scr >> 20) & 0xFF),
                static_cast<unsigned char>(((scr >> 12) & 0xF8) | 0x04 | ((scr >> 13) & 0x03)),
                static_cast<unsigned char>((scr >> 5) & 0xFF),
                static_cast<unsigned char>(((scr << 3) & 0xF8) | 0x04),
                0x01,
                0x01,
                0x89,
                0xC3,
                0xF8};
            const int length = pack - 20;
            // A video packet without timestamps (its PES header holds no flags).
            const unsigned char packet[9] = {0x00,
                                             0x00,
                                             0x01,
                                             0xE0,
                                             static_cast<unsigned char>(length >> 8),
                                             static_cast<unsigned char>(length & 0xFF),
                                             0x80,
                                             0x00,
                                             0x00};
            bytes.append(reinterpret_cast<const char*>(header), sizeof header);
            bytes.append(reinterpret_cast<const char*>(packet), sizeof packet);
            for (int i = 0; i < length - 3; ++i)
                bytes += char((static_cast<int>(bytes.size()) * 7 + seed) & 0xFF);
            left -= pack;
        }
        for (int i = 0; i < left; ++i) bytes += char((i * 7 + seed) & 0xFF);
        const std::string path = In(name);
        WriteAll(path, bytes);
        return path;
    }
    // A recording as the recorder writes one: our header with `startUs` (0: none), then
    // `frames` video packs at 25 fps, so it lasts frames / 25 seconds by its clocks.
    std::string MakeRecording(const std::string& name, std::int64_t startUs, int frames) {
        using playback::testing::StreamBuilder;
        playback::FileHeader header = StreamBuilder::SampleHeader();
        header.startTimeUs = startUs;
        StreamBuilder b;
        b.Header(header).Raw(playback::testing::SimpleRecording(frames, 45000, false).bytes);
        const std::string path = In(name);
        WriteAll(path, std::string(b.bytes.begin(), b.bytes.end()));
        return path;
    }
    void MakeWindow() {
        w_.reset();
        w_ = std::make_unique<ui::TFrmCorvaneFile>(
            ui::WindowServices{*dispatcher_, *dialogs_, *drives_, *clock_, *sleeper_,
                               "corvane-files", [this] { return now_(); },
                               [this] {
                                   endAsked_.push_back(now_());
                                   visibleAtEnd_.push_back(w_->isVisible());
                               },
                               checkFile_});
        w_->show();
    }
    void Add(std::vector<std::string> paths) {
        dialogs_->Pick(std::move(paths));
        w_->AddFileClick();
        Settle();
    }
    // Until the list's reader thread has handed every verdict to the rows.
    void Settle() { QTRY_COMPARE(w_->VerdictsPending(), std::size_t{0}); }
    // Two listed files and a drive with room, so a start passes the checks.
    std::vector<std::string> ListTwo(int size = 300000) {
        const std::string a = MakeDataFile("a.mp4", size, 1);
        const std::string b = MakeDataFile("b.mp4", size, 2);
        Add({b, a});
        return {a, b};
    }
    std::string RootOf(int index) const { return drives_->table.at(index).root; }
    bool RunEnded() const { return !w_->Running() && !w_->WorkerActive(); }

  private slots:
    void init() {
        tmp_ = std::make_unique<QTemporaryDir>();
        dispatcher_ = std::make_unique<platform::QtDispatcher>();
        dialogs_ = std::make_unique<ScriptedDialogs>();
        drives_ = std::make_unique<ScriptedDrives>();
        clock_ = std::make_unique<FixedClock>();
        sleeper_ = std::make_unique<HookSleeper>();
        now_ = [] { return platform::SystemSleeper().NowMs(); };
        endAsked_.clear();
        visibleAtEnd_.clear();
        checkFile_ = {};
        // Slot 0 and 1 fixed drives inside the temporary folder; D (slot 1) has room.
        for (int slot : {0, 1}) {
            const std::string root = In("drive" + std::to_string(slot) + "/");
            QDir().mkpath(QString::fromStdString(root));
            drives_->table[slot] = {platform::DriveType::Fixed, root};
        }
        drives_->free[RootOf(1)] = kPlenty;
        common::IniFileName.clear();
        MakeWindow();
    }
    void cleanup() {
        w_.reset();
        common::IniFileName.clear();
    }

    void startState() {
        QVERIFY(ProgressBarHidden());
        QCOMPARE(w_->Edit1->text(), QString("0M"));
        QVERIFY(!w_->Edit1->isEnabled());
        QCOMPARE(w_->Edit2->text(), QString("20240315"));
        QTRY_COMPARE(w_->focusWidget(), static_cast<QWidget*>(w_->Edit2));
        QVERIFY(w_->CancelBtn->isVisible());
        QCOMPARE(w_->windowTitle(), QString("Corvane Files"));
        QCOMPARE(w_->LV1->topLevelItemCount(), 0);
        QCOMPARE(w_->TotalSize, std::int64_t{0});
        // The header only shows the list's order; a click on it must not sort.
        QVERIFY(!w_->LV1->isSortingEnabled());
    }

    void addSortsByText_data() {
        QTest::addColumn<QStringList>("picked");
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("case folded")
            << QStringList{"b.mp4", "A.mp4", "c.mp4"} << QStringList{"A.mp4", "b.mp4", "c.mp4"};
        QTest::newRow("folded, not plain codes")
            << QStringList{"B.mp4", "a.mp4"} << QStringList{"a.mp4", "B.mp4"};
        QTest::newRow("characters, not numbers")
            << QStringList{"Cam_9.mp4", "Cam_10.mp4"} << QStringList{"Cam_10.mp4", "Cam_9.mp4"};
        QTest::newRow("underscore above capitals")
            << QStringList{"Cam_1.mp4", "CamA.mp4"} << QStringList{"CamA.mp4", "Cam_1.mp4"};
        // Only a-z fold; other letters sort by their UTF-8 bytes, after ASCII.
        QTest::newRow("names outside ASCII")
            << QStringList{"カメラ.mp4", "Камера.mp4", "kämera.mp4", "Kamera.mp4"}
            << QStringList{"Kamera.mp4", "kämera.mp4", "Камера.mp4", "カメラ.mp4"};
    }
    void addSortsByText() {
        QFETCH(QStringList, picked);
        QFETCH(QStringList, listed);
        std::vector<std::string> paths;
        for (const QString& name : picked) paths.push_back(MakeFile(name.toStdString(), 10));
        // Picked across two confirmations: the whole list is sorted each time.
        Add({paths.front()});
        Add({paths.begin() + 1, paths.end()});
        std::vector<std::string> expected;
        for (const QString& name : listed) expected.push_back(name.toStdString());
        QCOMPARE(Names(*w_->LV1), expected);
        // Each entry carries its full path and its size in plain digits (the file was found
        // under its name).
        for (int i = 0; i < w_->LV1->topLevelItemCount(); ++i) {
            QCOMPARE(w_->LV1->topLevelItem(i)->text(1).toStdString(), In(expected[i]));
            QCOMPARE(w_->LV1->topLevelItem(i)->text(2), QString("10"));
        }
        QVERIFY(!w_->LV1->topLevelItem(0)->icon(0).isNull());
    }

    void addRequestsMp4FromDriveD() {
        Add({});
        QCOMPARE(dialogs_->requests.size(), std::size_t{1});
        const platform::OpenFileRequest& request = dialogs_->requests.front();
        QCOMPARE(request.filterName, std::string("*.mp4"));
        QCOMPARE(request.filterPattern, std::string("*.mp4"));
        QVERIFY(request.multiSelect);
        // Cancelling the dialog leaves the total text alone.
        w_->Edit1->setText("kept");
        w_->AddFileClick();
        QCOMPARE(w_->Edit1->text(), QString("kept"));
    }

    void addRefusesListedAndCountsMissingAsZero() {
        const std::string a = MakeFile("a.mp4", 1048576);
        const std::string missing = In("typed-but-missing.mp4");
        Add({a, a, missing});
        QCOMPARE(Names(*w_->LV1), (std::vector<std::string>{"a.mp4", "typed-but-missing.mp4"}));
        QCOMPARE(w_->LV1->topLevelItem(1)->text(2), QString("0"));
        QCOMPARE(w_->TotalSize, std::int64_t{1048576});
        // Picking only listed files still sorts and shows the total.
        w_->Edit1->setText("stale");
        Add({a});
        QCOMPARE(w_->LV1->topLevelItemCount(), 2);
        QCOMPARE(w_->Edit1->text(), QString("1024Kb"));
    }

    void totalsAndDelete() {
        const std::string one = MakeFile("one.mp4", 1048576);
        const std::string two = MakeFile("two.mp4", 2097152);
        Add({one, two});
        QCOMPARE(w_->Edit1->text(), QString("3Mb"));
        // Nothing selected: nothing deleted.
        w_->LV1->clearSelection();
        w_->Btn2Click();
        QCOMPARE(w_->LV1->topLevelItemCount(), 2);
        QCOMPARE(w_->Edit1->text(), QString("3Mb"));
        w_->LV1->topLevelItem(1)->setSelected(true);
        w_->Btn2Click();
        QCOMPARE(Names(*w_->LV1), std::vector<std::string>{"one.mp4"});
        QCOMPARE(w_->Edit1->text(), QString("1024Kb"));
        QCOMPARE(w_->TotalSize, std::int64_t{1048576});
        w_->LV1->topLevelItem(0)->setSelected(true);
        w_->DelFileClick();
        QCOMPARE(w_->Edit1->text(), QString("0Byte"));
        // Empty list: nothing happens.
        w_->DelFileClick();
        QCOMPARE(w_->TotalSize, std::int64_t{0});
    }

    void addKeepsTheSelectedEntry() {
        const std::string a = MakeFile("a.mp4", 1);
        const std::string c = MakeFile("c.mp4", 3);
        Add({c, a});
        w_->LV1->topLevelItem(1)->setSelected(true);  // c.mp4
        // b.mp4 sorts in between: c.mp4 moves down a row and stays the one Del File removes.
        Add({MakeFile("b.mp4", 2)});
        w_->Btn2Click();
        QCOMPARE(Names(*w_->LV1), (std::vector<std::string>{"a.mp4", "b.mp4"}));
        QCOMPARE(w_->TotalSize, std::int64_t{3});
    }

    void addRefusesTheSameFileUnderAnotherName() {
        const std::string a = MakeFile("a.mp4", 1000);
        const std::string link = In("link-to-a.mp4");
        QVERIFY(LinkFile(a, link));
        std::vector<std::string> picked{link, a};
#if !defined(_WIN32)
        // The folder itself under another name; Windows makes such a link only with a
        // privilege.
        const std::string alias = In("alias");
        QVERIFY(QFile::link(QString::fromStdString(Dir()), QString::fromStdString(alias)));
        picked.push_back(alias + "/a.mp4");
#endif
        picked.push_back(In("typed-1.mp4"));
        picked.push_back(In("typed-2.mp4"));
        Add(picked);
        // The first name of a.mp4 is listed; missing typed names are not one file.
        QCOMPARE(Names(*w_->LV1),
                 (std::vector<std::string>{"link-to-a.mp4", "typed-1.mp4", "typed-2.mp4"}));
        QCOMPARE(w_->TotalSize, std::int64_t{1000});
        Add({a});
        QCOMPARE(w_->LV1->topLevelItemCount(), 3);
    }

    void rowTipsTellStartDurationAndGap() {
        const LocalZone zone("CVT-2");
        constexpr std::int64_t noon = 1710504000LL * 1'000'000;     // 2024-03-15 12:00:00 UTC
        const std::string r1 = MakeRecording("r1.mp4", noon, 100);  // to 12:00:04
        const std::string r2 = MakeRecording("r2.mp4", noon + 6'500'000, 100);   // to 12:00:10.5
        const std::string r3 = MakeRecording("r3.mp4", noon + 9'300'000, 50);    // to 12:00:11.3
        const std::string r4 = MakeRecording("r4.mp4", 0, 100);                  // no start
        const std::string r5 = MakeFile("r5.mp4", 10);                           // no recording
        const std::string r6 = MakeRecording("r6.mp4", noon + 60'000'000, 100);  // 12:01:00
        Add({r6, r3, r5});
        Add({r1, r4, r2});
        QCOMPARE(Tips(*w_->LV1),
                 (std::vector<std::string>{
                     "Start: 2024-03-15 14:00:00\nDuration: 4.0 s",
                     "Start: 2024-03-15 14:00:06\nDuration: 4.0 s\nGap to the previous: 2.5 s",
                     "Start: 2024-03-15 14:00:09\nDuration: 2.0 s\n"
                     "Overlap with the previous: 1.2 s",
                     "Start: unknown\nDuration: 4.0 s\nGap to the previous: unknown",
                     "it is not a recording (left out)",
                     "Start: 2024-03-15 14:01:00\nDuration: 4.0 s\nGap to the previous: unknown",
                 }));
        // Deleting a row measures the next one from the row that is now above it.
        w_->LV1->topLevelItem(1)->setSelected(true);  // r2
        w_->DelFileClick();
        QCOMPARE(Tips(*w_->LV1)[1], std::string("Start: 2024-03-15 14:00:09\nDuration: 2.0 s\n"
                                                "Gap to the previous: 5.3 s"));
        // The first row has no previous.
        w_->LV1->topLevelItem(0)->setSelected(true);  // r1
        w_->DelFileClick();
        QCOMPARE(Tips(*w_->LV1)[0], std::string("Start: 2024-03-15 14:00:09\nDuration: 2.0 s"));
        // Adding sorts r1 back in first and measures from it again.
        Add({r1});
        QCOMPARE(Tips(*w_->LV1)[1], std::string("Start: 2024-03-15 14:00:09\nDuration: 2.0 s\n"
                                                "Gap to the previous: 5.3 s"));
        // The designed columns are untouched.
        QCOMPARE(w_->LV1->columnCount(), 3);
        QCOMPARE(w_->LV1->topLevelItem(0)->text(0), QString("r1.mp4"));
        QCOMPARE(w_->LV1->columnWidth(1), 250);
    }

    // A day of one-minute recordings, by the dialog or by a drop: the list shows them at once,
    // their contents are read on the list's reader thread (none on the UI thread), each
    // tooltip says so until its recording has been read, and then tells its times. Prints how
    // long listing, reading and starting took (a measurement, not a bound).
    void aDayOfRecordingsIsReadOffTheUiThread_data() {
        QTest::addColumn<bool>("drop");
        QTest::newRow("dialog") << false;
        QTest::newRow("drop") << true;
    }
    void aDayOfRecordingsIsReadOffTheUiThread() {
        QFETCH(bool, drop);
        const LocalZone zone("CVT-2");
        constexpr int kCount = 1440;
        constexpr std::int64_t midnight = 1710460800LL * 1'000'000;  // 2024-03-15 00:00 UTC
        std::vector<std::string> paths;
        for (int i = 0; i < kCount; ++i) {
            char name[40];
            std::snprintf(name, sizeof name, "CAM01_20240315_%02d%02d00.mp4", i / 60, i % 60);
            paths.push_back(MakeRecording(name, midnight + i * std::int64_t{60'000'000}, 2));
        }
        std::reverse(paths.begin(), paths.end());  // the list sorts them
        struct Reads {
            std::atomic<int> all{0};
            std::atomic<int> onUiThread{0};
            std::promise<void> gate;  // the first recording's read waits for it
        };
        const auto reads = std::make_shared<Reads>();
        const std::shared_future<void> open = reads->gate.get_future().share();
        const std::string first = paths.back();
        platform::UiDispatcher& ui = *dispatcher_;
        checkFile_ = [reads, open, first, &ui](const std::string& path) {
            ++reads->all;
            if (ui.IsUiThread()) ++reads->onUiThread;
            if (path == first) open.wait();
            return engine::CheckListedFile(path);
        };
        MakeWindow();
        bool released = false;
        const auto release = [&] {
            if (!released) reads->gate.set_value();
            released = true;
        };
        // Never leave the reader waiting on the gate, whatever fails.
        const auto guard = qScopeGuard([&] {
            release();
            w_.reset();
        });

        QElapsedTimer clock;
        clock.start();
        if (drop) {
            QMimeData data;
            QList<QUrl> urls;
            for (const std::string& path : paths) urls.push_back(FileUrl(path));
            data.setUrls(urls);
            QVERIFY(DragOnto(*w_->LV1, data, true));
        } else {
            dialogs_->Pick(paths);
            w_->AddFileClick();
        }
        const qint64 listedMs = clock.elapsed();
        QCOMPARE(w_->LV1->topLevelItemCount(), kCount);
        QCOMPARE(reads->onUiThread.load(), 0);
        QCOMPARE(Tips(*w_->LV1)[0], std::string(common::kReadingRecordingText));
        release();
        Settle();
        const qint64 readMs = clock.elapsed();
        QCOMPARE(reads->all.load(), kCount);
        QCOMPARE(reads->onUiThread.load(), 0);
        const std::vector<std::string> tips = Tips(*w_->LV1);
        QCOMPARE(tips[0], std::string("Start: 2024-03-15 02:00:00\nDuration: 0.1 s"));
        QCOMPARE(tips[kCount - 1], std::string("Start: 2024-03-16 01:59:00\nDuration: 0.1 s\n"
                                               "Gap to the previous: 59.9 s"));
        QCOMPARE(std::count(tips.begin(), tips.end(), common::kReadingRecordingText), 0);

        // The start opens each listed recording for its header on the UI thread (the run
        // list); it is stopped again after the first recording.
        clock.restart();
        w_->CorvaneClick();
        while (!w_->ProgressBar1->isVisible() && clock.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const qint64 startMs = clock.elapsed();
        QVERIFY(w_->Running());
        QCOMPARE(w_->Run.RunList->size(), std::size_t{kCount});
        w_->CancelBtnClick();
        QTRY_VERIFY_WITH_TIMEOUT(RunEnded(), 30000);
        qInfo("%d recordings by %s: listed in %lld ms, read in %lld ms, the run started in %lld ms",
              kCount, drop ? "a drop" : "the dialog", static_cast<long long>(listedMs),
              static_cast<long long>(readMs), static_cast<long long>(startMs));
    }

    void dropAddsAsAddFileDoes() {
        const std::string a = MakeFile("a.mp4", 100);
        const std::string b = MakeFile("B.mp4", 200);
        const std::string link = In("link-to-a.mp4");
        QVERIFY(LinkFile(a, link));
        const std::string ran = MakeFile("ran.mp4", 7);
        engine::BuildRunList(*w_->Run.RunList, {{"ran.mp4", ran}});  // the latest run's recording
        Add({a});
        w_->LV1->topLevelItem(0)->setSelected(true);

        QMimeData data;
        data.setUrls({FileUrl(b), FileUrl(Dir()), QUrl("https://example.com/c.mp4"), FileUrl(a),
                      FileUrl(link), FileUrl(ran)});
        QVERIFY(DragOnto(*w_->LV1, data, false));
        QVERIFY(DragOnto(*w_->LV1, data, true));
        Settle();
        QCOMPARE(Names(*w_->LV1), (std::vector<std::string>{"a.mp4", "B.mp4"}));
        // Listed in the program's form, though the URL had Qt's.
        QCOMPARE(w_->LV1->topLevelItem(1)->text(1).toStdString(), b);
        QCOMPARE(w_->TotalSize, std::int64_t{300});
        QCOMPARE(w_->Edit1->text(), QString("300Byte"));
        QCOMPARE(w_->LV1->selectedItems().front()->text(0), QString("a.mp4"));
        QCOMPARE(Tips(*w_->LV1)[1], std::string("it is not a recording (left out)"));

        // Only a folder and a remote file: nothing to take.
        QMimeData nothing;
        nothing.setUrls({FileUrl(Dir()), QUrl("https://example.com/c.mp4")});
        QVERIFY(!DragOnto(*w_->LV1, nothing, false));
        QVERIFY(!DragOnto(*w_->LV1, nothing, true));

        // During a run Add File is unavailable, and so is the drop.
        QMimeData later;
        later.setUrls({FileUrl(MakeFile("c.mp4", 5))});
        w_->EnterRunningState(1);
        QVERIFY(!DragOnto(*w_->LV1, later, false));
        QVERIFY(!DragOnto(*w_->LV1, later, true));
        QCOMPARE(w_->LV1->topLevelItemCount(), 2);
        engine::RunOutcome outcome;
        outcome.status = engine::RunStatus::Incomplete;
        w_->FinishRun(outcome);
        QVERIFY(DragOnto(*w_->LV1, later, true));
        QCOMPARE(Names(*w_->LV1), (std::vector<std::string>{"a.mp4", "B.mp4", "c.mp4"}));
        QCOMPARE(w_->TotalSize, std::int64_t{305});
    }

    void pauseFromSettingsFile_data() {
        QTest::addColumn<QString>("ini");
        QTest::addColumn<int>("pause");
        QTest::addColumn<QString>("folder");  // in the temporary folder
        QTest::newRow("none") << "[Run]\nPauseMs=0\n" << 0 << "";
        QTest::newRow("key missing") << "[Run]\n[Search]\nPauseMs=0\n" << 50 << "";
        QTest::newRow("garbage") << "[Run]\nPauseMs=fast\n" << 50 << "";
        QTest::newRow("no file") << "" << 50 << "";
        QTest::newRow("in a folder named outside ASCII") << "[Run]\nPauseMs=0\n"
                                                         << 0 << "Kämera カメラ";
    }
    void pauseFromSettingsFile() {
        QFETCH(QString, ini);
        QFETCH(int, pause);
        QFETCH(QString, folder);
        if (!ini.isEmpty()) {
            QDir(QString::fromStdString(Dir())).mkpath(folder.isEmpty() ? "." : folder);
            common::IniFileName =
                In(folder.isEmpty() ? "corvane-files.ini"
                                    : folder.toStdString() + "/corvane-files.ini");
            WriteAll(common::IniFileName, ini.toStdString());
        }
        QCOMPARE(w_->PauseMs(), pause);
    }

    // Message boxes and the file dialog draw with the application's font: the system's own
    // face where the machine has it, else a sans face (under wine the system's dialog face is
    // missing, and Qt's first face is a serif one). Run on a display by the Windows stage.
    void defaultFontIsSans() {
        if (QGuiApplication::platformName() == "offscreen")
            QSKIP("the offscreen platform draws with no system font");
#if !defined(_WIN32)
        QSKIP("on Linux the desktop's font stays");
#endif
        const QString system = QApplication::font().family();
        ui::UseSansDefaultFont();
        QStringList sans;
        for (const char* const* face = ui::kSansFaces; *face != nullptr; ++face) sans << *face;
        const QMessageBox box(QMessageBox::Information, "Corvane Files", "Corvane Files is OK.");
        const QString drawn = QFontInfo(box.font()).family();
        QVERIFY2(drawn == system || sans.contains(drawn), qPrintable(drawn));
    }

    // The settings file the program reads at start-up: beside it, in the program's form, and
    // as shipped.
    void settingsFileBesideProgramPausesFifty() {
        const std::string file = ui::SettingsFileBesideProgram();
        QCOMPARE(platform::NamePart(file), std::string("corvane-files.ini"));
        QCOMPARE(file, Native(file));
        QCOMPARE(platform::GetProfileString(file, "Run", "PauseMs", "none"), std::string("50"));
    }

    // The Corvane menu's hand-over report: its check kept in the settings file (other lines
    // kept), and with it on a run writes the report beside the join, a row per recording.
    void handOverReportFollowsTheMenuItem() {
        common::IniFileName = In("corvane-files.ini");
        WriteAll(common::IniFileName, "; mine\n[Run]\nPauseMs=0\n[Report]\nHandOver=1\n");
        MakeWindow();
        QVERIFY(w_->HandOverReport->isCheckable() && w_->HandOverReport->isChecked());
        const std::int64_t noon = 1'710'504'000'000'000;  // 2024-03-15 12:00:00 UTC
        Add({MakeRecording("CAM01_20240315_120000.mp4", noon, 100),
             MakeRecording("CAM01_20240315_120100.mp4", noon + 60'000'000, 100),
             MakeDataFile("CAM01_20240315_120030.mp4", 5000, 3)});
        w_->CorvaneClick();
        QTRY_VERIFY_WITH_TIMEOUT(RunEnded(), 30000);
        const std::string folder = Native(RootOf(1) + "_Backup_") + platform::kPathSeparator;
        const std::string html = ReadAll(folder + "20240315 (report).html");
        std::size_t rows = 0;
        for (std::size_t at = html.find("<tr class=\"recording\">"); at != std::string::npos;
             at = html.find("<tr class=\"recording\">", at + 1))
            ++rows;
        QCOMPARE(rows, std::size_t{3});
        QVERIFY(html.find("gap 56 s") != std::string::npos);  // 12:00:04 to 12:01:00
        QVERIFY(html.find("(left out)</td>") != std::string::npos);
        QVERIFY(html.find("Corvane Files (window)") != std::string::npos);

        w_->HandOverReport->trigger();  // off, and kept so
        QCOMPARE(ReadAll(common::IniFileName),
                 std::string("; mine\n[Run]\nPauseMs=0\n[Report]\nHandOver=0\n"));
        MakeWindow();
        QVERIFY(!w_->HandOverReport->isChecked());
    }

    // Where the Backup Path's file system cannot hold the join, the start offers to join in
    // parts: Yes joins NAME.mp4, NAME (part 2).mp4, ... one after the other, each starting with
    // its first recording byte for byte; No writes nothing; a recording larger than the file
    // system holds is refused by name.
    void joinsInPartsWhereTheDriveCannotHoldTheJoin() {
        common::IniFileName = In("corvane-files.ini");
        WriteAll(common::IniFileName, "[Run]\nPauseMs=0\n[Report]\nHandOver=1\n");
        MakeWindow();
        const std::int64_t noon = 1'710'504'000'000'000;
        const std::vector<std::string> recs{
            MakeRecording("CAM01_20240315_120000.mp4", noon, 100),
            MakeRecording("CAM01_20240315_120004.mp4", noon + 4'000'000, 100),
            MakeRecording("CAM01_20240315_120008.mp4", noon + 8'000'000, 100)};
        static std::int64_t limit = 0;
        limit = static_cast<std::int64_t>(std::filesystem::file_size(recs[0]) +
                                          std::filesystem::file_size(recs[1]));
        platform::SetLargestFileSizeProbe([](const std::string&) { return limit; });
        const auto noProbe = qScopeGuard([] { platform::SetLargestFileSizeProbe(nullptr); });
        const std::string folder = Native(RootOf(1) + "_Backup_") + platform::kPathSeparator;
        const std::string part1 = folder + "20240315.mp4";
        const std::string part2 = folder + "20240315 (part 2).mp4";

        // No: nothing is written and the list stays.
        Add(recs);
        w_->CorvaneClick();
        QVERIFY(!w_->Running());
        QCOMPARE(dialogs_->questions.size(), std::size_t{1});
        QVERIFY(dialogs_->questions[0].text.find("Join the recordings in 2 parts instead") !=
                std::string::npos);
        QVERIFY(dialogs_->questions[0].text.find(part2) != std::string::npos);
        QVERIFY(dialogs_->shown.empty());
        QVERIFY(!QFile::exists(QString::fromStdString(part1)));
        QCOMPARE(w_->LV1->topLevelItemCount(), 3);

        // Yes: two runs, one after the other; the window stays running in between.
        dialogs_->yesNoAnswers.push_back(true);
        w_->CorvaneClick();
        QTRY_VERIFY_WITH_TIMEOUT(RunEnded(), 30000);
        QVERIFY(ReadAll(part1).substr(0, ReadAll(recs[0]).size()) == ReadAll(recs[0]));
        QVERIFY(static_cast<std::int64_t>(ReadAll(part1).size()) <= limit);
        QVERIFY(ReadAll(part2) == ReadAll(recs[2]));
        QVERIFY(!QFile::exists(QString::fromStdString(folder + "20240315 (part 3).mp4")));
        QCOMPARE(dialogs_->shown.size(), std::size_t{2});
        QCOMPARE(dialogs_->shown[0].text, std::string("Corvane Files is OK."));
        QVERIFY(dialogs_->shown[1].text.find("The join is in 2 parts:\n1. " + part1 +
                                             " (2 recordings, ") == 0);
        QVERIFY(dialogs_->shown[1].text.find("\n2. " + part2 + " (1 recording, ") !=
                std::string::npos);
        QCOMPARE(w_->LV1->topLevelItemCount(), 0);
#if !defined(_WIN32)  // the report's choice is not read back there yet (see above)
        // Each part's hand-over report holds its own recordings and names every part.
        for (const auto& [report, rows] :
             {std::pair{folder + "20240315 (report).html", 2}, std::pair {
                  folder + "20240315 (part 2) (report).html",
                  1
              }}) {
            const std::string html = ReadAll(report);
            int found = 0;
            for (std::size_t at = html.find("<tr class=\"recording\">"); at != std::string::npos;
                 at = html.find("<tr class=\"recording\">", at + 1))
                ++found;
            QCOMPARE(found, rows);
            QVERIFY(html.find("Part 2 of 2") != std::string::npos);
        }
#endif

        // A recording the file system cannot hold on its own: refused, naming it.
        limit = static_cast<std::int64_t>(std::filesystem::file_size(recs[0])) - 1;
        dialogs_->shown.clear();
        Add({recs[0], recs[1]});  // recs[2], the latest run's, stays refused
        w_->CorvaneClick();
        QVERIFY(!w_->Running());
        QCOMPARE(dialogs_->questions.size(), std::size_t{2});
        QCOMPARE(dialogs_->shown.size(), std::size_t{1});
        QVERIFY(dialogs_->shown[0].text.find(Native(recs[0]) + " alone is ") == 0);
        QCOMPARE(w_->LV1->topLevelItemCount(), 2);
    }

    // Cancel during a part ends the join in parts there: no further part starts, and the
    // parts' box says so after the designed words.
    void cancelDuringAPartStartsNoFurtherPart() {
        const std::int64_t noon = 1'710'504'000'000'000;
        const std::vector<std::string> recs{
            MakeRecording("CAM01_20240315_120000.mp4", noon, 100),
            MakeRecording("CAM01_20240315_120004.mp4", noon + 4'000'000, 100),
            MakeRecording("CAM01_20240315_120008.mp4", noon + 8'000'000, 100)};
        static std::int64_t limit = 0;
        limit = static_cast<std::int64_t>(std::filesystem::file_size(recs[0]) +
                                          std::filesystem::file_size(recs[1]));
        platform::SetLargestFileSizeProbe([](const std::string&) { return limit; });
        const auto noProbe = qScopeGuard([] { platform::SetLargestFileSizeProbe(nullptr); });
        const std::string folder = Native(RootOf(1) + "_Backup_") + platform::kPathSeparator;
        Add(recs);
        sleeper_->onPause = [&](int pause) {
            if (pause == 1) dispatcher_->Invoke([&] { w_->CancelBtn->click(); });
        };
        dialogs_->yesNoAnswers.push_back(true);
        w_->CorvaneClick();
        QTRY_VERIFY_WITH_TIMEOUT(RunEnded(), 30000);
        QCOMPARE(dialogs_->shown.size(), std::size_t{3});
        QCOMPARE(dialogs_->shown[0].text, std::string("Break the Corvane Files!!"));
        QCOMPARE(dialogs_->shown[1].text, "The joined file " + folder +
                                              "20240315.mp4 is incomplete: it holds what was "
                                              "written.");
        QVERIFY(dialogs_->shown[2].text.find("\n2. " + folder +
                                             "20240315 (part 2).mp4 (1 recording, not started)") !=
                std::string::npos);
        QVERIFY(!QFile::exists(QString::fromStdString(folder + "20240315 (part 2).mp4")));
        QCOMPARE(w_->LV1->topLevelItemCount(), 3);
    }

    // The Corvane menu's timeline is a window of its own that follows the list.
    void timelineFollowsTheList() {
        const QRect geometry = w_->geometry();
        w_->TimelineItem->trigger();
        ui::TimelineWindow* timeline = w_->Timeline();
        QVERIFY(timeline != nullptr && timeline->isVisible() && timeline->isWindow());
        QCOMPARE(w_->geometry(), geometry);
        const std::int64_t noon = 1'710'504'000'000'000;
        Add({MakeRecording("CAM01_20240315_120000.mp4", noon, 100),
             MakeRecording("CAM01_20240315_120100.mp4", noon + 60'000'000, 100)});
        const engine::Timeline& layout = timeline->View()->Layout();
        QCOMPARE(layout.lanes.size(), std::size_t{1});
        QCOMPARE(layout.lanes[0].bars.size(), std::size_t{2});
        QCOMPARE(layout.lanes[0].gaps.size(), std::size_t{1});
        w_->LV1->setCurrentItem(w_->LV1->topLevelItem(0));
        w_->DelFileClick();
        QCOMPARE(timeline->View()->Layout().lanes[0].bars.size(), std::size_t{1});
        QVERIFY(timeline->View()->Layout().lanes[0].gaps.empty());
    }

    // The settings file is read when a run starts: an edit during the run applies to the next.
    void pauseIsReadPerRun() {
        common::IniFileName = In("corvane-files.ini");
        WriteAll(common::IniFileName, "[Run]\nPauseMs=0\n");
        const auto paths = ListTwo(250000);
        sleeper_->onPause = [&](int pause) {
            if (pause == 1) WriteAll(common::IniFileName, "[Run]\nPauseMs=7\n");
        };
        w_->CorvaneClick();
        QTRY_VERIFY_WITH_TIMEOUT(RunEnded(), 30000);
        QCOMPARE(dialogs_->shown.back().text, std::string("Corvane Files is OK."));
        const std::vector<int> first = sleeper_->Lengths();
        QCOMPARE(first.front(), 0);
        QVERIFY(std::find(first.begin(), first.end(), 7) == first.end());
        Add({MakeDataFile("c.mp4", 250000, 3), MakeDataFile("d.mp4", 1000, 4)});
        w_->Edit2->setText("second");
        w_->CorvaneClick();
        QTRY_VERIFY_WITH_TIMEOUT(RunEnded(), 30000);
        const std::vector<int> second = sleeper_->Lengths();
        QCOMPARE(second[first.size()], 7);
        QVERIFY(std::find(second.begin() + std::ptrdiff_t(first.size()), second.end(), 0) ==
                second.end());
    }

    // "Also save a standard MP4": unchecked at first, kept in the settings file beside its
    // other keys, chosen again at the next start, and the run's message tells of the MP4 (here
    // none can be made: the test streams hold no picture a decoder would read).
    void saveMp4IsKeptInTheSettingsFileAndToldAfterTheRun() {
        common::IniFileName = In("corvane-files.ini");
        WriteAll(common::IniFileName, "[Run]\nPauseMs=0\n");
        MakeWindow();
        QVERIFY(w_->CorvaneMenu->actions().contains(w_->SaveMp4));
        QVERIFY(w_->SaveMp4->isCheckable());
        QVERIFY(!w_->SaveMp4->isChecked());
        QCOMPARE(w_->SaveMp4->text(), QString("Also save a standard MP4"));
        w_->SaveMp4->trigger();
        QCOMPARE(platform::GetProfileString(common::IniFileName, "Export", "StandardMp4", ""),
                 std::string("1"));
        QCOMPARE(platform::GetProfileString(common::IniFileName, "Run", "PauseMs", ""),
                 std::string("0"));
        MakeWindow();
        QVERIFY(w_->SaveMp4->isChecked());

        Add({MakeRecording("r1.mp4", 0, 50), MakeRecording("r2.mp4", 0, 50)});
        w_->CorvaneClick();
        QTRY_VERIFY_WITH_TIMEOUT(RunEnded(), 30000);
        // The designed words stand alone; where the MP4 went follows in a box of its own.
        QVERIFY(dialogs_->shown.size() >= 2);
        QCOMPARE(dialogs_->shown[dialogs_->shown.size() - 2].text,
                 std::string("Corvane Files is OK."));
        const std::string text = dialogs_->shown.back().text;
        QVERIFY2(text.find("No standard MP4 was made") != std::string::npos, text.c_str());
        for (const auto& entry : std::filesystem::recursive_directory_iterator(Dir()))
            QVERIFY2(entry.path().string().find(".partial") == std::string::npos,
                     entry.path().string().c_str());

        w_->SaveMp4->trigger();
        QCOMPARE(platform::GetProfileString(common::IniFileName, "Export", "StandardMp4", ""),
                 std::string("0"));
    }

    void driveBox_data() {
        using T = platform::DriveType;
        QTest::addColumn<QList<int>>("types");  // slot i has types[i]
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QList<int>>("driveMap");
        QTest::newRow("C, D fixed, E removable, F CD-ROM")
            << QList<int>{int(T::Fixed), int(T::Fixed), int(T::Removable), int(T::CdRom)}
            << QStringList{"/c/_Backup_", "/d/_Backup_", "/e/_Backup_ (Removable)"} << 1
            << QList<int>{0, 1, 2};
        QTest::newRow("only C") << QList<int>{int(T::Fixed)} << QStringList{"/c/_Backup_"} << 0
                                << QList<int>{0};
        QTest::newRow("remote kept, RAM disk and unknown left out")
            << QList<int>{int(T::RamDisk), int(T::Unknown), int(T::Remote), int(T::NoRoot),
                          int(T::Fixed)}
            << QStringList{"/e/_Backup_", "/g/_Backup_"} << 1 << QList<int>{2, 4};
    }
    void driveBox() {
        QFETCH(QList<int>, types);
        QFETCH(QStringList, entries);
        QFETCH(int, selected);
        QFETCH(QList<int>, driveMap);
        drives_->table.clear();
        for (int i = 0; i < types.size(); ++i) {
            drives_->table[i] = {platform::DriveType(types[i]),
                                 Native(std::string("/") + char('c' + i) + "/")};
        }
        w_->FillDriveBox();
        QStringList shown;
        for (int i = 0; i < w_->DiskBox->count(); ++i) shown << w_->DiskBox->itemText(i);
        for (QString& entry : entries) entry = QDir::toNativeSeparators(entry);
        QCOMPARE(shown, entries);
        QCOMPARE(w_->DiskBox->currentIndex(), selected);
        for (int k = 0; k < driveMap.size(); ++k) QCOMPARE(int(w_->DriveMap[k]), driveMap[k]);
    }

    void driveEntriesHaveNoDoubledSeparator() {
        drives_->table.clear();
        drives_->table[0] = {platform::DriveType::Fixed, Native("/")};
        drives_->table[1] = {platform::DriveType::Removable, Native("/media//stick/")};
        w_->FillDriveBox();
        QCOMPARE(w_->DiskBox->itemText(0).toStdString(), Native("/_Backup_"));
        QCOMPARE(w_->DiskBox->itemText(1).toStdString(),
                 Native("/media/stick/_Backup_ (Removable)"));
    }

    // A long entry: the box keeps its designed size, the list shows the whole entry and the
    // box shows the entry's start (its drive), also after another entry is picked.
    void driveBoxShowsLongEntriesWhole() {
        drives_->table.clear();
        drives_->table[0] = {platform::DriveType::Fixed, Native("/")};
        drives_->table[1] = {platform::DriveType::Removable,
                             Native("/media/someone/A_RATHER_LONG_STICK_NAME/")};
        w_->FillDriveBox();
        QCOMPARE(w_->DiskBox->size(), QSize(157, 24));
        const QString longest = w_->DiskBox->itemText(1);
        const QFontMetrics metrics(w_->DiskBox->view()->font());
        QVERIFY2(metrics.horizontalAdvance(longest) > w_->DiskBox->width(), "entry not long");
        QVERIFY(w_->DiskBox->view()->minimumWidth() > metrics.horizontalAdvance(longest));
        QCOMPARE(w_->DiskBox->lineEdit()->cursorPosition(), 0);
        w_->DiskBox->setCurrentIndex(0);
        w_->DiskBox->setCurrentIndex(1);
        QCOMPARE(w_->DiskBox->lineEdit()->cursorPosition(), 0);
        QCOMPARE(w_->DiskBox->size(), QSize(157, 24));
    }

    // The table as Windows gives it: drive C first, entries in the drive's own form.
    void windowsDriveTableListsDriveCFirst() {
        drives_->table.clear();
        drives_->table[0] = {platform::DriveType::Fixed, "C:\\"};
        drives_->table[1] = {platform::DriveType::Removable, "D:\\"};
        drives_->table[2] = {platform::DriveType::CdRom, "E:\\"};
        drives_->table[3] = {platform::DriveType::Remote, "F:\\"};
        w_->FillDriveBox();
        QStringList shown;
        for (int i = 0; i < w_->DiskBox->count(); ++i) shown << w_->DiskBox->itemText(i);
        QCOMPARE(shown, (QStringList{"C:\\_Backup_", "D:\\_Backup_ (Removable)", "F:\\_Backup_"}));
        QCOMPARE(w_->DiskBox->currentText(), QString("D:\\_Backup_ (Removable)"));
        QCOMPARE(int(w_->DriveMap[2]), 3);
    }

    void checkRefusesWithMessages_data() {
        QTest::addColumn<int>("listed");
        QTest::addColumn<std::int64_t>("freeMinusTotal");
        QTest::addColumn<bool>("withIni");
        QTest::addColumn<QString>("message");
        QTest::newRow("one entry, plenty of room")
            << 1 << kPlenty << false << "You must choose 2 or over 2 files!";
        QTest::newRow("free equals total, no settings file")
            << 2 << std::int64_t{0} << false << " 585Kb";
        QTest::newRow("free below total, prompts from the settings file")
            << 2 << std::int64_t{-1} << true << "Too little room: 585Kb. Pick another.";
    }
    void checkRefusesWithMessages() {
        QFETCH(int, listed);
        QFETCH(std::int64_t, freeMinusTotal);
        QFETCH(bool, withIni);
        QFETCH(QString, message);
        if (withIni) {
            const std::string ini = In("corvane-files.ini");
            WriteAll(ini,
                     "[Search]\nBackupPrompt2=Too little room:\nBackupPrompt3=. Pick another.\n");
            common::IniFileName = ini;
        }
        const auto paths = ListTwo();
        if (listed == 1) {
            w_->LV1->topLevelItem(0)->setSelected(true);
            w_->DelFileClick();
        }
        drives_->free[RootOf(1)] = w_->TotalSize + freeMinusTotal;
        w_->Btn3Click();
        QCOMPARE(dialogs_->shown.size(), std::size_t{1});
        QCOMPARE(QString::fromStdString(dialogs_->shown[0].text), message);
        QCOMPARE(dialogs_->shown[0].caption, std::string("Prompt"));
        QVERIFY(dialogs_->shown[0].icon == platform::MessageIcon::None);
        QVERIFY(!w_->Running());
        QVERIFY(!QDir(QString::fromStdString(RootOf(1) + "_Backup_")).exists());
    }

    // A join larger than the destination's file system holds (FAT's 4 GiB) is not started:
    // a Prompt box says how large the join is and what the drive holds, and offers to join in
    // parts (No here: nothing is made or written); one that just fits goes on.
    void sizeLimitRefusesBeforeTheRun_data() {
        QTest::addColumn<std::int64_t>("limitMinusTotal");
        QTest::addColumn<bool>("refused");
        QTest::newRow("one byte too large") << std::int64_t{-1} << true;
        QTest::newRow("just fits") << std::int64_t{0} << false;
    }
    void sizeLimitRefusesBeforeTheRun() {
        QFETCH(std::int64_t, limitMinusTotal);
        QFETCH(bool, refused);
        const auto paths = ListTwo(1000);
        drives_->free[RootOf(1)] = kPlenty;
        static std::int64_t limit = 0;
        limit = w_->TotalSize + limitMinusTotal;
        platform::SetLargestFileSizeProbe([](const std::string&) { return limit; });
        const auto restore = qScopeGuard([] { platform::SetLargestFileSizeProbe(nullptr); });
        w_->Btn3Click();
        QTRY_VERIFY_WITH_TIMEOUT(RunEnded(), 30000);
        const std::string folder = Native(RootOf(1) + "_Backup_");
        if (!refused) {
            QCOMPARE(dialogs_->shown.size(), std::size_t{1});
            QCOMPARE(dialogs_->shown[0].text, std::string("Corvane Files is OK."));
            return;
        }
        QVERIFY(dialogs_->shown.empty());
        QCOMPARE(dialogs_->questions.size(), std::size_t{1});
        const std::string said = "The joined file would be " + w_->Edit1->text().toStdString() +
                                 ", and " + common::TooLargeText(folder, limit) +
                                 ".\n\nJoin the recordings in 2 parts instead";
        QCOMPARE(QString::fromStdString(dialogs_->questions[0].text.substr(0, said.size())),
                 QString::fromStdString(said));
        QCOMPARE(dialogs_->questions[0].caption, std::string("Prompt"));
        QVERIFY(!QDir(QString::fromStdString(folder)).exists());
        QCOMPARE(w_->LV1->topLevelItemCount(), 2);
    }

    // The listed sizes are labels: a recording that grew after it was listed (it was still
    // being copied, or was swapped for a larger file) is measured again at the start, so the
    // free-space check and Total Size use what the run will write.
    void startMeasuresTheRecordingsAgain() {
        const auto paths = ListTwo(300000);
        const std::int64_t listed = w_->TotalSize;
        drives_->free[RootOf(1)] = listed + 1000;  // room for the sizes as listed
        QFile grown(QString::fromStdString(paths[1]));
        QVERIFY(grown.open(QIODevice::Append));
        QVERIFY(grown.write(QByteArray(500000, 'x')) == 500000);
        grown.close();
        w_->Btn3Click();
        QVERIFY(!w_->Running());
        QCOMPARE(w_->TotalSize, listed + 500000);
        QCOMPARE(w_->LV1->topLevelItem(1)->text(2), QString::number(300000 + 500000));
        QCOMPARE(w_->Edit1->text().toStdString(), common::FormatSize(listed + 500000));
        QCOMPARE(dialogs_->shown.size(), std::size_t{1});
        QVERIFY(dialogs_->shown[0].text.find(common::FormatSize(listed + 500000)) !=
                std::string::npos);
    }

    void checkMakesFolderOrRaises_data() {
        QTest::addColumn<QString>("setup");  // what stands at the chosen entry's place
        QTest::addColumn<bool>("passes");
        QTest::newRow("folder exists") << "folder" << true;
        QTest::newRow("folder made") << "nothing" << true;
        QTest::newRow("file in its place") << "file" << false;
        QTest::newRow("parent missing") << "no parent" << false;
    }
    void checkMakesFolderOrRaises() {
        QFETCH(QString, setup);
        QFETCH(bool, passes);
        ListTwo(10);
        std::string folder = RootOf(1) + "_Backup_";
        if (setup == "folder") QDir().mkpath(QString::fromStdString(folder));
        if (setup == "file") MakeFile("drive1/_Backup_", 1);
        if (setup == "no parent") {
            drives_->table[1].root = In("unplugged/");
            drives_->free[RootOf(1)] = kPlenty;
            w_->FillDriveBox();
            folder = RootOf(1) + "_Backup_";
        }
        bool result = false;
        std::string error;
        try {
            result = w_->CheckDestination(folder);
        } catch (const ui::CannotCreateFolder& e) {
            error = e.what();
        }
        QCOMPARE(result, passes);
        QCOMPARE(w_->BackupPath, folder);
        if (passes) {
            QVERIFY(QFileInfo(QString::fromStdString(folder)).isDir());
        } else {
            QCOMPARE(error, "Cannot create " + folder);
        }
    }

    void cannotCreateShowsErrorBox_data() {
        QTest::addColumn<bool>("removable");
        QTest::addColumn<QString>("ending");
        QTest::newRow("period after _Backup_") << false << "_Backup_.";
        QTest::newRow("none after the parenthesis") << true << "_Backup_ (Removable)";
    }
    void cannotCreateShowsErrorBox() {
        QFETCH(bool, removable);
        QFETCH(QString, ending);
        ListTwo(10);
        drives_->table[1] = {
            removable ? platform::DriveType::Removable : platform::DriveType::Fixed,
            In("unplugged/")};
        drives_->free[RootOf(1)] = kPlenty;
        w_->FillDriveBox();
        w_->CorvaneClick();
        QCOMPARE(dialogs_->shown.size(), std::size_t{1});
        const ui::testing::ShownBox& box = dialogs_->shown[0];
        QVERIFY(box.errorBox);
        QCOMPARE(box.caption, std::string("corvane-files"));
        QCOMPARE(QString::fromStdString(box.text),
                 QString::fromStdString("Cannot create " + RootOf(1)) + ending);
        QVERIFY(!w_->Running());
    }

    void appTitleAndPeriodRule() {
        QCOMPARE(ui::AppTitleFromPath("/opt/bin/CorvaneFile.EXE"), std::string("Corvanefile"));
        QCOMPARE(ui::AppTitleFromPath("/usr/bin/corvane-files"), std::string("corvane-files"));
        QCOMPARE(ui::AppTitleFromPath("my.prog.v2"), std::string("my"));
        // Bytes outside ASCII are left as they are, in the folders and in the name.
        QCOMPARE(ui::AppTitleFromPath(Native("/opt/Kämera/KÄMERA.exe")), std::string("KÄmera"));
#if defined(_WIN32)
        QCOMPARE(ui::AppTitleFromPath("C:\\Users\\Jürgen\\Камера\\Corvane-Files.exe"),
                 std::string("Corvane-files"));
        QCOMPARE(ui::AppTitleFromPath("\\\\server\\share\\corvane-files.exe"),
                 std::string("corvane-files"));
#endif
        QCOMPARE(ui::ErrorBoxText("x 9"), std::string("x 9."));
        QCOMPARE(ui::ErrorBoxText("x/"), std::string("x/."));
        QCOMPARE(ui::ErrorBoxText("x "), std::string("x "));
        QCOMPARE(ui::ErrorBoxText("x."), std::string("x."));
    }

    void typedFolderMeasuresNearestExistingParent() {
        ListTwo(10);
        const std::string parent = In("elsewhere");
        QDir().mkpath(QString::fromStdString(parent));
        const std::string typed = Native(parent + "/not/yet/_Backup_");
        drives_->free[parent] = kPlenty;
        drives_->asked.clear();
        // Its parent is missing, so it cannot be made; the space was measured where it would be.
        QVERIFY_THROWS_EXCEPTION(ui::CannotCreateFolder, w_->CheckDestination(typed));
        QCOMPARE(drives_->asked, std::vector<std::string>{parent});
        // The error names the folder as typed, its trailing separator kept.
        try {
            w_->CheckDestination(typed + Native("/"));
            QFAIL("the folder was made");
        } catch (const ui::CannotCreateFolder& error) {
            QCOMPARE(std::string(error.what()), "Cannot create " + typed + Native("/"));
        }
        const std::string made = Native(parent + "/_Backup_");
        QVERIFY(w_->CheckDestination(made));
        QVERIFY(QFileInfo(QString::fromStdString(made)).isDir());
        // Unknown free space there: refused with the low-space message.
        drives_->free.erase(parent);
        QVERIFY(!w_->CheckDestination(made));
        QCOMPARE(dialogs_->shown.size(), std::size_t{1});
        QCOMPARE(dialogs_->shown[0].text, std::string(" 20Byte"));
    }

    void backupPathForms_data() {
        // %h is the home folder (drive slot 0 on Linux, the profile folder on Windows), %1
        // drive slot 1.
        QTest::addColumn<QString>("typed");
        // The folder the run writes into, or empty when the start is refused with the message.
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("message");  // %h as above
        const QString fullPath = "Backup Path must be a full folder path, such as %h/_Backup_.";
        QTest::newRow("home folder by ~/") << "~/_Backup_"
                                           << "%h/_Backup_"
                                           << "";
        QTest::newRow("home folder itself by ~") << "~"
                                                 << "%h"
                                                 << "";
        QTest::newRow("blanks around it") << " \t~/_Backup_  "
                                          << "%h/_Backup_"
                                          << "";
        QTest::newRow("doubled and trailing separators") << "%1//_Backup_/"
                                                         << "%1/_Backup_"
                                                         << "";
        QTest::newRow("relative folder") << "out/b"
                                         << "" << fullPath;
        QTest::newRow("blank") << ""
                               << "" << fullPath;
        QTest::newRow("another user's home") << "~bob/_Backup_"
                                             << "" << fullPath;
    }
    void backupPathForms() {
        QFETCH(QString, typed);
        QFETCH(QString, folder);
        QFETCH(QString, message);
#if defined(_WIN32)
        // The profile folder, not drive C (slot 0), as on the command line.
        const QString home = QString::fromStdString(In("profile"));
        QDir().mkpath(home);
        const QByteArray savedProfile = qgetenv("USERPROFILE");
        qputenv("USERPROFILE", QDir::toNativeSeparators(home).toUtf8());
        const auto restore = qScopeGuard([&] { qputenv("USERPROFILE", savedProfile); });
#else
        // Drive roots end with the separator; %h and %1 stand for them without it.
        const QString home = QString::fromStdString(RootOf(0)).chopped(1);
#endif
        const auto fill = [&](QString text) {
            return Native(text.replace("%h", home)
                              .replace("%1", QString::fromStdString(RootOf(1)).chopped(1))
                              .toStdString());
        };
        drives_->free[RootOf(0)] = kPlenty;
        drives_->free[fill("%h")] = kPlenty;  // "~" is measured as a typed folder
        const auto paths = ListTwo(1000);
        w_->DiskBox->setCurrentText(QString::fromStdString(fill(typed)));
        w_->CorvaneClick();
        if (folder.isEmpty()) {
            QCOMPARE(dialogs_->shown.size(), std::size_t{1});
            QCOMPARE(dialogs_->shown[0].text, fill(message));
            QVERIFY(!w_->Running());
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(RunEnded(), 30000);
        QCOMPARE(dialogs_->shown.size(), std::size_t{1});
        QCOMPARE(dialogs_->shown[0].text, std::string("Corvane Files is OK."));
        // The run was handed the cleaned, expanded folder, and wrote there.
        QCOMPARE(w_->FolderText(), fill(folder));
        QCOMPARE(ReadAll(fill(folder + "/20240315.mp4")), ReadAll(paths[0]) + ReadAll(paths[1]));
    }

    void nameFieldRefusals_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << "";
        QTest::newRow("blanks and control characters") << " \t ";
        QTest::newRow("separator") << "sub/name";
#if defined(_WIN32)
        QTest::newRow("a device's name") << "NUL.mp4";
#else
        QTest::newRow("hidden") << " .name ";  // a leading "." hides nothing on Windows
#endif
    }
    void nameFieldRefusals() {
        QFETCH(QString, name);
        ListTwo(10);
        w_->Edit2->setText(name);
        w_->CorvaneClick();
        QCOMPARE(dialogs_->shown.size(), std::size_t{1});
        QCOMPARE(dialogs_->shown[0].caption, std::string("Prompt"));
        QVERIFY(!w_->Running());
        QVERIFY(!QDir(QString::fromStdString(RootOf(1) + "_Backup_")).exists());
    }

    void runningStateBlocksCommands() {
        ListTwo(10);
        w_->EnterRunningState(3);
        QVERIFY(!ProgressBarHidden());
        QCOMPARE(w_->ProgressBar1->maximum(), 3);
        QCOMPARE(w_->ProgressBar1->value(), 0);
        QVERIFY(w_->CancelBtn->isVisible());
        for (QWidget* control :
             {static_cast<QWidget*>(w_->DiskBox), static_cast<QWidget*>(w_->Edit2),
              static_cast<QWidget*>(w_->Btn1), static_cast<QWidget*>(w_->Btn2),
              static_cast<QWidget*>(w_->Btn3)}) {
            QVERIFY(!control->isEnabled());
        }
        // Neither the buttons nor the menu reach the commands.
        w_->LV1->topLevelItem(0)->setSelected(true);
        w_->Btn1Click();
        w_->Btn2Click();
        w_->Btn3Click();
        w_->AddFile->trigger();
        w_->DelFile->trigger();
        w_->Corvane->trigger();
        QVERIFY(dialogs_->requests.size() == 1);  // the one from ListTwo
        QCOMPARE(w_->LV1->topLevelItemCount(), 2);
        QVERIFY(dialogs_->shown.empty());
        // The texts the worker reads.
        QCOMPARE(w_->FolderText(), RootOf(1) + "_Backup_");
        QCOMPARE(w_->NameText(), std::string("20240315"));
        for (int i = 0; i < 5; ++i) w_->StepProgress();
        QCOMPARE(w_->ProgressBar1->value(), 3);
        engine::RunOutcome outcome;
        outcome.status = engine::RunStatus::Incomplete;
        w_->FinishRun(outcome);
        QVERIFY(ProgressBarHidden());
        QVERIFY(w_->Btn1->isEnabled() && w_->AddFile->isEnabled() && w_->Corvane->isEnabled());
        QVERIFY(w_->DiskBox->isEnabled() && w_->Edit2->isEnabled());
    }

    void emptyProgressRangeStaysStill() {
        // A total under one step gives a range of 0..0; the bar must not turn into a busy bar.
        ListTwo(10);
        w_->EnterRunningState(0);
        QVERIFY(w_->ProgressBar1->maximum() > w_->ProgressBar1->minimum());
        w_->StepProgress();
        QCOMPARE(w_->ProgressBar1->value(), 0);
        w_->FinishRun(engine::RunOutcome{});
    }

    void finishReports_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("cancelled");
        // The start of each message shown, split by "|"; empty: none shown.
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("reset");
        using S = engine::RunStatus;
        QTest::newRow("complete") << int(S::Complete) << false << "Corvane Files is OK." << true;
        QTest::newRow("cancelled")
            << int(S::Complete) << true
            << "Break the Corvane Files!!|The joined file /d/x.mp4 is incomplete: it holds what "
               "was written."
            << false;
        QTest::newRow("cancelled after a failed write")
            << int(S::WriteFailed) << true
            << "Break the Corvane Files!!|Writing the joined file /d/x.mp4 failed" << false;
        QTest::newRow("destination not reopened")
            << int(S::DestinationLost) << false << "The joined file /d/x.mp4 could not be finished"
            << false;
        QTest::newRow("incomplete") << int(S::Incomplete) << false
                                    << "The joined file /d/x.mp4 is "
                                       "incomplete."
                                    << false;
        QTest::newRow("same as a source")
            << int(S::RefusedSameAsSource) << false
            << "The joined file /d/x.mp4 would replace one of the listed recordings." << false;
        QTest::newRow("stopped by closing") << int(S::Stopped) << false << "" << false;
    }
    void finishReports() {
        QFETCH(int, status);
        QFETCH(bool, cancelled);
        QFETCH(QString, message);
        QFETCH(bool, reset);
        ListTwo(10);
        w_->Edit2->setText("mine");
        w_->EnterRunningState(1);
        w_->Run.CancelRequested = cancelled;
        engine::RunOutcome outcome;
        outcome.status = engine::RunStatus(status);
        outcome.cancelled = cancelled;
        outcome.destPath = "/d/x.mp4";
        outcome.writtenPath = outcome.destPath;  // no file was there: what was written is in place
        outcome.issues = {{In("b.mp4"), engine::RecordingProblem::ReplayStalled},
                          {In("c.mp4"), engine::RecordingProblem::Missing}};
        w_->FinishRun(outcome);
        const QStringList expected = message.isEmpty() ? QStringList() : message.split('|');
        QCOMPARE(dialogs_->shown.size(), std::size_t(expected.size()));
        for (std::size_t i = 0; i < dialogs_->shown.size(); ++i) {
            QVERIFY2(QString::fromStdString(dialogs_->shown[i].text).startsWith(expected[int(i)]),
                     dialogs_->shown[i].text.c_str());
            QCOMPARE(dialogs_->shown[i].caption, std::string("Prompt"));
        }
        if (status == int(engine::RunStatus::Incomplete) && !cancelled) {
            // Which recordings and why.
            const std::string& text = dialogs_->shown[0].text;
            QVERIFY(text.find("b.mp4: its replay stopped before the end") != std::string::npos);
            QVERIFY(text.find("c.mp4: the file was not found") != std::string::npos);
        }
        QCOMPARE(w_->LV1->topLevelItemCount(), reset ? 0 : 2);
        QCOMPARE(w_->Edit1->text(), reset ? QString("0M") : QString("20Byte"));
        QCOMPARE(w_->TotalSize, reset ? std::int64_t{0} : std::int64_t{20});
        QCOMPARE(w_->Edit2->text(), reset ? QString("20240315") : QString("mine"));
    }

    void failureTexts_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("systemError");
        QTest::addColumn<QString>("text");
        using S = engine::RunStatus;
        QTest::newRow("destination not created")
            << int(S::DestinationFailed) << "File name too long"
            << "The joined file /d/x.mp4 could not be created (File name too long); nothing was "
               "joined.";
        QTest::newRow("write failed")
            << int(S::WriteFailed) << "No space left on device"
            << "Writing the joined file /d/x.mp4 failed (No space left on device). Nothing of "
               "this run was kept.\nb.mp4: writing it to the joined file failed (cut short)";
        QTest::newRow("write failed, reason unknown")
            << int(S::WriteFailed) << ""
            << "Writing the joined file /d/x.mp4 failed (is the disk full?). Nothing of this run "
               "was kept.\nb.mp4: writing it to the joined file failed (cut short)";
        QTest::newRow("destination lost")
            << int(S::DestinationLost)
            << "another file took the name /d/x.mp4.partial during the run, so nothing was put "
               "in place"
            << "The joined file /d/x.mp4 could not be finished: another file took the name "
               "/d/x.mp4.partial during the run, so nothing was put in place. Nothing of this "
               "run was kept.\nb.mp4: writing it to the joined file failed (cut short)";
    }
    void failureTexts() {
        QFETCH(int, status);
        QFETCH(QString, systemError);
        QFETCH(QString, text);
        ListTwo(10);
        w_->EnterRunningState(1);
        engine::RunOutcome outcome;
        outcome.status = engine::RunStatus(status);
        outcome.destPath = "/d/x.mp4";
        outcome.systemError = systemError.toStdString();
        if (outcome.status != engine::RunStatus::DestinationFailed)
            outcome.issues = {{In("b.mp4"), engine::RecordingProblem::WriteFailed}};
        w_->FinishRun(outcome);
        QCOMPARE(dialogs_->shown.size(), std::size_t{1});
        QCOMPARE(QString::fromStdString(dialogs_->shown[0].text), text);
    }

    void everyFailureNamesTheRecordings() {
        ListTwo(10);
        for (int status = 0; status <= int(engine::RunStatus::Stopped); ++status) {
            const auto s = engine::RunStatus(status);
            if (s == engine::RunStatus::Complete || s == engine::RunStatus::Stopped) continue;
            dialogs_->shown.clear();
            w_->EnterRunningState(1);
            engine::RunOutcome outcome;
            outcome.status = s;
            outcome.destPath = "/d/x.mp4";
            outcome.issues = {{In("c.mp4"), engine::RecordingProblem::NotRecording}};
            w_->FinishRun(outcome);
            QCOMPARE(dialogs_->shown.size(), std::size_t{1});
            const std::string& shown = dialogs_->shown[0].text;
            QVERIFY2(shown.find("c.mp4: it is not a recording (left out)") != std::string::npos,
                     shown.c_str());
            QVERIFY(shown.find("Corvane Files is OK.") == std::string::npos);
            QCOMPARE(w_->LV1->topLevelItemCount(), 2);
        }
    }

    void cancelPresses() {
        // With no run, the first press only sets the flag; the second closes the window.
        w_->CancelBtn->click();
        QVERIFY(w_->Run.CancelRequested);
        QVERIFY(w_->isVisible());
        w_->CancelBtn->click();
        QVERIFY(!w_->isVisible());
        // A start that passes the checks clears the flag, so its run is not cancelled.
        MakeWindow();
        w_->Run.CancelRequested = true;
        ListTwo();
        w_->CorvaneClick();
        QVERIFY(!w_->Run.CancelRequested);
        QTRY_VERIFY_WITH_TIMEOUT(RunEnded(), 30000);
        QVERIFY(dialogs_->Showed("Corvane Files is OK."));
    }

    // A full run through the real worker, with recordings the library reads as bare streams
    // (header length 0), so the worker copies them byte for byte.
    void completeRunJoinsAndResets() {
        const auto paths = ListTwo(250000);
        int progressAtEnd = -1;
        dialogs_->onShow = [&](const ui::testing::ShownBox&) {
            progressAtEnd = w_->ProgressBar1->value();
        };
        w_->Btn3Click();
        QVERIFY(w_->Running());
        QTRY_VERIFY_WITH_TIMEOUT(RunEnded(), 30000);
        QCOMPARE(dialogs_->shown.size(), std::size_t{1});
        QCOMPARE(dialogs_->shown[0].text, std::string("Corvane Files is OK."));
        QVERIFY(progressAtEnd > 0);
        const std::string dest = Native(RootOf(1) + "_Backup_/20240315.mp4");
        QCOMPARE(ReadAll(dest), ReadAll(paths[0]) + ReadAll(paths[1]));
        // Reset, and the run's recordings are refused until the next run starts.
        QCOMPARE(w_->LV1->topLevelItemCount(), 0);
        QCOMPARE(w_->Edit1->text(), QString("0M"));
        QVERIFY(ProgressBarHidden());
        Add(paths);
        QCOMPARE(w_->LV1->topLevelItemCount(), 0);
        const std::string c = MakeDataFile("c.mp4", 1000, 3);
        const std::string d = MakeDataFile("d.mp4", 1000, 4);
        Add({c, d});
        w_->Edit2->setText("second");
        w_->CorvaneClick();
        QTRY_VERIFY_WITH_TIMEOUT(RunEnded(), 30000);
        Add(paths);
        QCOMPARE(Names(*w_->LV1), (std::vector<std::string>{"a.mp4", "b.mp4"}));
    }

    void cancelDuringRunKeepsList() {
        ListTwo(600000);
        // The press comes from the user while the first recording is being copied; the bar
        // says at once that the run stops after it.
        QString barText;
        sleeper_->onPause = [&](int pause) {
            if (pause == 1) {
                dispatcher_->Invoke([&] {
                    w_->CancelBtn->click();
                    if (w_->ProgressBar1->isTextVisible()) barText = w_->ProgressBar1->text();
                });
            }
        };
        w_->CorvaneClick();
        QTRY_VERIFY_WITH_TIMEOUT(RunEnded(), 30000);
        QCOMPARE(barText, QString("Stopping after the recording in hand..."));
        QVERIFY(!w_->ProgressBar1->isTextVisible());
        // The message, then where the join is: no file was there, so it is in place.
        const std::string dest = Native(RootOf(1) + "_Backup_/20240315.mp4");
        QCOMPARE(dialogs_->shown.size(), std::size_t{2});
        QCOMPARE(dialogs_->shown[0].text, std::string("Break the Corvane Files!!"));
        QCOMPARE(dialogs_->shown[1].text,
                 "The joined file " + dest + " is incomplete: it holds what was written.");
        QCOMPARE(w_->LV1->topLevelItemCount(), 2);
        // The flag ends with the run: the next press is a first one, and closes nothing.
        QVERIFY(!w_->Run.CancelRequested);
        w_->CancelBtn->click();
        QVERIFY(w_->isVisible());
    }

    void closeDuringRunStopsWorker() {
        ListTwo(2000000);
        sleeper_->onPause = [&](int pause) {
            if (pause != 2) return;
            // The second Cancel press of a user: the window closes while the run goes on.
            dispatcher_->Post([&] {
                w_->Run.CancelRequested = true;
                w_->CancelBtn->click();
            });
            const auto worker = w_->Run.CurrentWorker;
            for (int i = 0; i < 30000 && !worker->StopRequested(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        };
        w_->CorvaneClick();
        QTRY_VERIFY_WITH_TIMEOUT(!w_->isVisible(), 30000);
        QVERIFY(!w_->WorkerActive());
        QVERIFY(dialogs_->shown.empty());
        // The partial destination stays, cut off where the stop came.
        const QFileInfo dest(QString::fromStdString(Native(RootOf(1) + "_Backup_/20240315.mp4")));
        QVERIFY(dest.exists());
        QVERIFY(dest.size() < 4000000);
        QVERIFY(endAsked_.empty());
    }

    void closeEndsProcessWhenWorkerNeverStops() {
        ListTwo(600000);
        // The worker blocks in its first pause, as in a write that never returns, until the
        // test lets it go.
        std::mutex mutex;
        std::condition_variable wake;
        bool released = false;
        std::atomic<bool> stuck{false};
        sleeper_->onPause = [&](int pause) {
            if (pause != 1) return;
            stuck = true;
            std::unique_lock lock(mutex);
            wake.wait(lock, [&] { return released; });
        };
        const auto release = [&] {
            {
                std::lock_guard lock(mutex);
                released = true;
            }
            wake.notify_all();
        };
        w_->CorvaneClick();
        QTRY_VERIFY_WITH_TIMEOUT(stuck.load(), 30000);
        // Each look at the clock moves it on by 400 ms: the bound is counted on it, not waited.
        std::uint64_t fake = 1000000;
        now_ = [&] { return fake += 400; };
        w_->close();
        const bool ended = endAsked_.size() == 1;
        const std::uint64_t waited = ended ? endAsked_[0] - 1000000 : 0;
        release();
        QTRY_VERIFY_WITH_TIMEOUT(!w_->WorkerActive(), 30000);
        QVERIFY(ended);
        QVERIFY2(waited > ui::kStopWaitMs && waited <= ui::kStopWaitMs + 1600,
                 std::to_string(waited).c_str());
        QVERIFY(w_->Run.CurrentWorker->StopRequested());
        QVERIFY(!w_->isVisible());
        // Hidden as the close came, not only once the process was to end.
        QCOMPARE(visibleAtEnd_, std::vector<bool>{false});
        QVERIFY(dialogs_->shown.empty());
    }

    // An existing destination: asked about before anything is written, No by default.
    void replaceQuestionBeforeWriting() {
        const auto paths = ListTwo(1000);
        const std::string folder = Native(RootOf(1) + "_Backup_");
        QDir().mkpath(QString::fromStdString(folder));
        const std::string dest = folder + platform::kPathSeparator + "20240315.mp4";
        WriteAll(dest, "the first camera's join");

        // No (also the answer to Escape): the run asks as it meets the file, and ends without
        // a word and without writing.
        w_->CorvaneClick();
        QTRY_VERIFY_WITH_TIMEOUT(RunEnded(), 30000);
        QCOMPARE(dialogs_->questions.size(), std::size_t{1});
        QCOMPARE(dialogs_->questions[0].text,
                 "20240315.mp4 already exists in " + folder + ". Replace it?");
        QCOMPARE(dialogs_->questions[0].caption, std::string("Prompt"));
        QVERIFY(dialogs_->shown.empty());
        QCOMPARE(ReadAll(dest), std::string("the first camera's join"));
        QVERIFY(!QFileInfo::exists(QString::fromStdString(dest + ".partial")));
        QCOMPARE(w_->LV1->topLevelItemCount(), 2);

        // Yes: the whole join replaces it, and a second box says so.
        dialogs_->yesNoAnswers = {true};
        w_->CorvaneClick();
        QTRY_VERIFY_WITH_TIMEOUT(RunEnded(), 30000);
        QCOMPARE(dialogs_->questions.size(), std::size_t{2});
        QCOMPARE(dialogs_->shown.size(), std::size_t{2});
        QCOMPARE(dialogs_->shown[0].text, std::string("Corvane Files is OK."));
        QCOMPARE(QString::fromStdString(dialogs_->shown[1].text),
                 QString::fromStdString("The joined file " + dest + " replaced the earlier file."));
        QCOMPARE(ReadAll(dest), ReadAll(paths[0]) + ReadAll(paths[1]));
    }

    // What no answer could make good is refused first: the question is never asked.
    void refusedBeforeAnyQuestion_data() {
        QTest::addColumn<QString>("clash");  // the listed recording in the way; none: read-only
        QTest::addColumn<QString>("message");
        QTest::newRow("a read-only file") << ""
                                          << "could not be created (";
        QTest::newRow("a listed recording") << "a.mp4"
                                            << "would replace one of the listed recordings";
        QTest::newRow("a listed recording under the partial name")
            << "a.mp4.partial"
            << "a.mp4.partial is where the run writes ";
    }
    void refusedBeforeAnyQuestion() {
        QFETCH(QString, clash);
        QFETCH(QString, message);
        const std::string folder = Native(RootOf(1) + "_Backup_");
        QDir().mkpath(QString::fromStdString(folder));
        const std::string dest = folder + platform::kPathSeparator + "a.mp4";
        const std::string listed = folder + platform::kPathSeparator + clash.toStdString();
        std::string before;
        if (clash.isEmpty()) {
            ListTwo(1000);
            WriteAll(dest, "the first camera's join");
            QFile::setPermissions(QString::fromStdString(dest),
                                  QFileDevice::ReadOwner | QFileDevice::ReadGroup);
        } else {
            // The recordings lie in the backup folder, and one bears the run's name.
            MakeDataFile("drive1/_Backup_/" + clash.toStdString(), 1000, 1);
            MakeDataFile("drive1/_Backup_/b.mp4", 1000, 2);
            Add({listed, folder + platform::kPathSeparator + "b.mp4"});
        }
        before = ReadAll(clash.isEmpty() ? dest : listed);
        dialogs_->yesNoAnswers = {true};
        w_->Edit2->setText("a");
        w_->CorvaneClick();
        QTRY_VERIFY_WITH_TIMEOUT(RunEnded(), 30000);
        QVERIFY(dialogs_->questions.empty());
        QCOMPARE(dialogs_->shown.size(), std::size_t{1});
        QVERIFY2(QString::fromStdString(dialogs_->shown[0].text).contains(message),
                 dialogs_->shown[0].text.c_str());
        QCOMPARE(ReadAll(clash.isEmpty() ? dest : listed), before);
        QCOMPARE(w_->LV1->topLevelItemCount(), 2);
    }

    // The window's word on a run follows the Cancel press, not what the worker saw of it.
    void cancelPressDecides_data() {
        QTest::addColumn<bool>("pressed");
        QTest::addColumn<bool>("workerSaw");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");  // the texts shown, split by "|"
        using S = engine::RunStatus;
        QTest::newRow("pressed during the final flush")
            << true << false << int(S::Complete)
            << "Break the Corvane Files!!|The joined file is /d/x.mp4.";
        QTest::newRow("pressed, then the recording in hand failed")
            << true << false << int(S::WriteFailed)
            << "Break the Corvane Files!!|Writing the joined file /d/x.mp4 failed (is the disk "
               "full?). The joined file /d/x.mp4 is incomplete: it holds what was written.\n"
               "b.mp4: writing it to the joined file failed (cut short)";
        QTest::newRow("pressed and seen")
            << true << true << int(S::Complete)
            << "Break the Corvane Files!!|The joined file is /d/x.mp4.";
        QTest::newRow("not pressed")
            << false << false << int(S::Complete) << "Corvane Files is OK.";
    }
    void cancelPressDecides() {
        QFETCH(bool, pressed);
        QFETCH(bool, workerSaw);
        QFETCH(int, status);
        QFETCH(QString, message);
        ListTwo(10);
        w_->EnterRunningState(1);
        w_->Run.CancelRequested = pressed;
        engine::RunOutcome outcome;
        outcome.status = engine::RunStatus(status);
        outcome.cancelled = workerSaw;
        outcome.destPath = "/d/x.mp4";
        outcome.writtenPath = outcome.destPath;
        outcome.writtenComplete = outcome.status == engine::RunStatus::Complete;
        if (outcome.status == engine::RunStatus::WriteFailed)
            outcome.issues = {{In("b.mp4"), engine::RecordingProblem::WriteFailed}};
        w_->FinishRun(outcome);
        QStringList shown;
        for (const auto& box : dialogs_->shown) shown << QString::fromStdString(box.text);
        QCOMPARE(shown.join('|'), message);
        // A cancelled run keeps the list; the flag ends with the run, so a press after it does
        // not close the window.
        QCOMPARE(w_->LV1->topLevelItemCount(), pressed ? 2 : 0);
        QVERIFY(!w_->Run.CancelRequested.load());
    }

    // "Corvane Files is OK." stays the box's whole text; where the join is (when not simply
    // under its name), a replaced earlier file and the notes follow in a box of their own.
    void completeRunNotes_data() {
        QTest::addColumn<QString>("written");
        QTest::addColumn<bool>("earlierFile");
        QTest::addColumn<bool>("note");
        QTest::addColumn<QString>("second");  // empty: no second box
        QTest::newRow("in place") << "/d/x.mp4" << false << false << "";
        QTest::newRow("replaced the earlier file")
            << "/d/x.mp4" << true << false << "The joined file /d/x.mp4 replaced the earlier file.";
        QTest::newRow("kept under another name")
            << "/d/x (2).mp4" << true << false
            << "The joined file is kept as /d/x (2).mp4; the earlier file /d/x.mp4 is unchanged.";
        QTest::newRow("a name taken by a folder")
            << "/d/x (2).mp4" << false << false << "The joined file is kept as /d/x (2).mp4.";
        QTest::newRow("a note") << "/d/x.mp4" << false << true
                                << "b.mp4: its header says MPEG-2 but it holds H.264";
        QTest::newRow("elsewhere, with a note")
            << "/d/x (2).mp4" << false << true
            << "The joined file is kept as /d/x (2).mp4.\nb.mp4: its header says MPEG-2 but it "
               "holds H.264";
    }
    void completeRunNotes() {
        QFETCH(QString, written);
        QFETCH(bool, earlierFile);
        QFETCH(bool, note);
        QFETCH(QString, second);
        ListTwo(10);
        w_->EnterRunningState(1);
        engine::RunOutcome outcome;
        outcome.status = engine::RunStatus::Complete;
        outcome.destPath = "/d/x.mp4";
        outcome.writtenPath = written.toStdString();
        outcome.writtenComplete = true;
        outcome.earlierFile = earlierFile;
        if (note)
            outcome.issues = {{In("b.mp4"), engine::RecordingProblem::HeaderDisagrees,
                               "its header says MPEG-2 but it holds H.264"}};
        w_->FinishRun(outcome);
        QVERIFY(!dialogs_->shown.empty());
        QCOMPARE(dialogs_->shown[0].text, std::string("Corvane Files is OK."));
        QCOMPARE(dialogs_->shown.size(), std::size_t(second.isEmpty() ? 1 : 2));
        if (!second.isEmpty()) QCOMPARE(QString::fromStdString(dialogs_->shown[1].text), second);
        QCOMPARE(w_->LV1->topLevelItemCount(), 0);
    }

    // Yes, then Cancel during the first recording: the earlier file stays, and the message
    // names the file that holds what was written.
    void cancelKeepsTheEarlierFile() {
        ListTwo(600000);
        const std::string folder = Native(RootOf(1) + "_Backup_");
        QDir().mkpath(QString::fromStdString(folder));
        const std::string dest = folder + platform::kPathSeparator + "20240315.mp4";
        WriteAll(dest, "the first camera's join");
        dialogs_->yesNoAnswers = {true};
        sleeper_->onPause = [&](int pause) {
            if (pause == 1) dispatcher_->Invoke([&] { w_->CancelBtn->click(); });
        };
        w_->CorvaneClick();
        QTRY_VERIFY_WITH_TIMEOUT(RunEnded(), 30000);
        const std::string kept = folder + platform::kPathSeparator + "20240315 (incomplete).mp4";
        QCOMPARE(ReadAll(dest), std::string("the first camera's join"));
        QCOMPARE(dialogs_->shown.size(), std::size_t{2});
        QCOMPARE(dialogs_->shown[0].text, std::string("Break the Corvane Files!!"));
        QCOMPARE(dialogs_->shown[1].text, "What was written is kept as " + kept +
                                              ", an incomplete joined file; the earlier file " +
                                              dest + " is unchanged.");
        QCOMPARE(QFileInfo(QString::fromStdString(kept)).size(), qint64{600000});
    }

#if !defined(_WIN32)
    // A recording whose name is not UTF-8 (a recorder's or another system's bytes): listed
    // with its size by the dialog's pick (which Qt hands over with U+FFFD in the name) and
    // by a drop (its URL percent-encodes the bytes, or is Qt's own lossy form), and joined.
    void nameThatIsNotUtf8IsListedAndJoined_data() {
        QTest::addColumn<int>("how");  // 0 the dialog, 1 a drop of the encoded URL, 2 Qt's form
        QTest::newRow("the dialog") << 0;
        QTest::newRow("a drop") << 1;
        QTest::newRow("a drop in Qt's form") << 2;
    }
    void nameThatIsNotUtf8IsListedAndJoined() {
        QFETCH(int, how);
        const std::string a = MakeDataFile("a.mp4", 5000, 1);
        const std::string raw = In("b\xff\xfe.mp4");
        const std::string b = MakeDataFile("b.mp4", 7000, 2);
        std::filesystem::rename(b, raw);
        // What Qt makes of the name: the bad bytes become U+FFFD.
        const QString shown = QString::fromStdString(raw);
        QVERIFY(shown.contains(QChar::ReplacementCharacter));
        Add({a});
        if (how == 0) {
            Add({platform::PathFromQt(shown)});
        } else {
            QMimeData data;
            data.setUrls(
                {how == 1 ? QUrl::fromEncoded("file://" +
                                              QByteArray::fromStdString(raw).toPercentEncoding("/"))
                          : QUrl::fromLocalFile(shown)});
            QVERIFY(DragOnto(*w_->LV1, data, true));
        }
        QCOMPARE(w_->LV1->topLevelItemCount(), 2);
        QCOMPARE(w_->LV1->topLevelItem(1)->text(2), QString("7000"));
        QCOMPARE(w_->TotalSize, std::int64_t{12000});
        w_->CorvaneClick();
        QTRY_VERIFY_WITH_TIMEOUT(RunEnded(), 30000);
        QCOMPARE(dialogs_->shown.size(), std::size_t{1});
        QCOMPARE(dialogs_->shown[0].text, std::string("Corvane Files is OK."));
        const std::string dest = Native(RootOf(1) + "_Backup_/20240315.mp4");
        std::ifstream in(raw, std::ios::binary);
        const std::string rawBytes((std::istreambuf_iterator<char>(in)), {});
        QCOMPARE(ReadAll(dest), ReadAll(a) + rawBytes);
    }
#endif

    // The drop-down's entries keep the designed item height.
    void driveBoxItemHeight() {
        QVERIFY(w_->DiskBox->count() > 0);
        QCOMPARE(w_->DiskBox->view()->sizeHintForRow(0), 16);
    }

  private:
    bool ProgressBarHidden() const {
        return w_->ProgressBar1->isHidden();
    }
};

QTEST_MAIN(WindowTest)
#include "window_test.moc"
