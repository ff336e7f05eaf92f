// The Qt adapter: the dispatcher's steps from other threads run on the UI thread, in order,
// also while the UI thread sits in a modal box; the open-file dialog as the window asks for it.
#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "platform/qt/qt_dispatcher.h"
#include "platform/qt/qt_user_dialogs.h"

using corvane::platform::MessageIcon;
using corvane::platform::OpenFileRequest;
using corvane::platform::QtDispatcher;
using corvane::platform::QtUserDialogs;

namespace {

// `name` in `dir`, in the form the program takes paths in: the system's separators.
std::string PathIn(const QTemporaryDir& dir, const QString& name) {
    return QDir::toNativeSeparators(dir.filePath(name)).toStdString();
}

}  // namespace

class QtAdapterTest : public QObject {
    Q_OBJECT

  private slots:
    void invokeRunsOnUiThreadAndWaits() {
        QtDispatcher ui;
        QVERIFY(ui.IsUiThread());
        std::vector<int> order;
        std::atomic<bool> workerSawUiThread{true};
        std::atomic<bool> stepsOffUiThread{false};
        std::atomic<bool> returnedEarly{false};
        std::atomic<bool> done{false};
        std::thread worker([&] {
            workerSawUiThread = ui.IsUiThread();
            for (int i = 0; i < 3; ++i) {
                // Each Invoke returns only after its step ran: the vector is never raced.
                ui.Invoke([&, i] {
                    if (QThread::currentThread() != qApp->thread()) stepsOffUiThread = true;
                    order.push_back(i);
                });
                if (order.size() != std::size_t(i + 1)) returnedEarly = true;
            }
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 10000);
        worker.join();
        QVERIFY(!workerSawUiThread);
        QVERIFY(!stepsOffUiThread);
        QVERIFY(!returnedEarly);
        QCOMPARE(order, (std::vector<int>{0, 1, 2}));
    }

    void invokeOnUiThreadRunsInPlace() {
        QtDispatcher ui;
        bool ran = false;
        ui.Invoke([&] { ran = true; });
        QVERIFY(ran);
    }

    void stepsRunInsideModalMessageBox() {
        QtDispatcher ui;
        QtUserDialogs dialogs;
        std::atomic<bool> stepRan{false};
        QString boxText;
        std::thread worker([&] {
            // Blocks until the UI thread runs it, which it can only do inside the box's loop.
            ui.Invoke([&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (box != nullptr) {
                    boxText = box->text();
                    box->accept();
                }
                stepRan = true;
            });
        });
        dialogs.ShowMessage("Corvane Files is OK.", "Prompt", MessageIcon::None);
        worker.join();
        QVERIFY(stepRan);
        QCOMPARE(boxText, QString("Corvane Files is OK."));
    }

    // The question's answer: Enter takes the default, No; Escape is No; only Yes is Yes.
    void questionDefaultsToNo_data() {
        QTest::addColumn<int>("key");  // 0: click Yes
        QTest::addColumn<bool>("answer");
        QTest::newRow("Enter") << int(Qt::Key_Return) << false;
        QTest::newRow("Escape") << int(Qt::Key_Escape) << false;
        QTest::newRow("Yes") << 0 << true;
    }
    void questionDefaultsToNo() {
        QFETCH(int, key);
        QFETCH(bool, answer);
        QtUserDialogs dialogs;
        QString text;
        auto* poll = new QTimer(qApp);
        QObject::connect(poll, &QTimer::timeout, poll, [&, poll] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible()) return;
            poll->stop();
            poll->deleteLater();
            text = box->text();
            if (key == 0) {
                box->button(QMessageBox::Yes)->click();
            } else {
                QTest::keyClick(box, Qt::Key(key));
            }
        });
        poll->start(10);
        QCOMPARE(dialogs.AskYesNo("x.mp4 already exists in /d. Replace it?", "Prompt"), answer);
        QCOMPARE(text, QString("x.mp4 already exists in /d. Replace it?"));
    }

    void postReturnsAtOnceAndRunsLater() {
        QtDispatcher ui;
        std::atomic<int> ran{0};
        std::thread worker([&] {
            for (int i = 0; i < 5; ++i) ui.Post([&] { ++ran; });
        });
        worker.join();
        QCOMPARE(ran.load(), 0);  // nothing runs until the UI thread processes events
        QTRY_COMPARE_WITH_TIMEOUT(ran.load(), 5, 10000);
    }

    // The typed text of the dialog's name field, then its confirmation, once it is up.
    static void AnswerDialog(std::function<void(QFileDialog&)> answer) {
        auto* poll = new QTimer(qApp);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, answer] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr || !dialog->isVisible()) return;
            poll->deleteLater();
            poll->stop();
            answer(*dialog);
            // An answer cut short by a failed check must not leave the dialog up.
            if (dialog->isVisible()) dialog->reject();
        });
        poll->start(10);
    }

    void openDialogAsAsked() {
        QTemporaryDir dir;
        for (const char* name : {"a.mp4", "b.mp4"}) {
            QFile(dir.filePath(name)).open(QIODevice::WriteOnly);
        }
        QtUserDialogs dialogs;
        const OpenFileRequest request{"*.mp4", "*.mp4", dir.path().toStdString(), true};
        QStringList filters;
        QString folder;
        AnswerDialog([&](QFileDialog& dialog) {
            filters = dialog.nameFilters();
            folder = dialog.directory().absolutePath();
            dialog.findChild<QLineEdit*>("fileNameEdit")->setText("\"b.mp4\" \"a.mp4\"");
            static_cast<QDialog&>(dialog).accept();  // the OK button, through the override
        });
        const auto picked = dialogs.OpenFiles(request);
        QCOMPARE(filters, QStringList{"*.mp4"});  // named by its own pattern: shown once
        QCOMPARE(folder, QDir(dir.path()).absolutePath());
        QVERIFY(picked.has_value());
        QCOMPARE(*picked, (std::vector<std::string>{PathIn(dir, "b.mp4"), PathIn(dir, "a.mp4")}));

        // A typed name of a missing file is taken, as the list shows it with size 0.
        AnswerDialog([&](QFileDialog& dialog) {
            dialog.findChild<QLineEdit*>("fileNameEdit")->setText("typed.mp4");
            static_cast<QDialog&>(dialog).accept();  // the OK button, through the override
        });
        QCOMPARE(dialogs.OpenFiles(request),
                 std::optional(std::vector<std::string>{PathIn(dir, "typed.mp4")}));

        AnswerDialog([](QFileDialog& dialog) { dialog.reject(); });
        QVERIFY(!dialogs.OpenFiles(request).has_value());
    }

    // Names typed into the dialog's name field as a user types them, key by key (the field's
    // completer and the view's selection follow each key), confirmed with the Open button; or,
    // unfocused, the whole text put into the field at once.
    static void TypeAndOpen(const QString& typed, bool focused) {
        AnswerDialog([typed, focused](QFileDialog& dialog) {
            auto* edit = dialog.findChild<QLineEdit*>("fileNameEdit");
            if (focused) {
                dialog.activateWindow();
                QVERIFY(QTest::qWaitForWindowActive(&dialog));
                edit->setFocus();
                QTRY_VERIFY(edit->hasFocus());
                QTest::keyClicks(edit, typed);
            } else {
                edit->setText(typed);
            }
            auto* buttons = dialog.findChild<QDialogButtonBox*>("buttonBox");
            QPushButton* open = buttons->button(QDialogButtonBox::Open);
            QVERIFY(open != nullptr);
            open->click();
            // A completer popup may have taken the click's place: the dialog must still close.
            if (dialog.isVisible()) static_cast<QDialog&>(dialog).accept();
        });
    }

    void namesPickedInTheViewAreTaken() {
        QTemporaryDir dir;
        for (const char* name : {"a.mp4", "b.mp4", "c.mp4"}) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QtUserDialogs dialogs;
        const OpenFileRequest request{"*.mp4", "*.mp4", dir.path().toStdString(), true};
        AnswerDialog([](QFileDialog& dialog) {
            dialog.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            // The list or the detail view, whichever shows.
            QAbstractItemView* view = dialog.findChild<QAbstractItemView*>("treeView");
            if (!view->isVisible()) view = dialog.findChild<QAbstractItemView*>("listView");
            QTRY_COMPARE(view->model()->rowCount(view->rootIndex()), 3);
            // A click on c.mp4, then a control-click on a.mp4; a click puts the focus in the view.
            view->setFocus();
            QTRY_VERIFY(view->hasFocus());
            for (int row : {2, 0}) {
                const QRect cell =
                    view->visualRect(view->model()->index(row, 0, view->rootIndex()));
                QTest::mouseClick(view->viewport(), Qt::LeftButton,
                                  row == 2 ? Qt::NoModifier : Qt::ControlModifier, cell.center());
            }
            dialog.findChild<QDialogButtonBox*>("buttonBox")
                ->button(QDialogButtonBox::Open)
                ->click();
        });
        const auto picked = dialogs.OpenFiles(request);
        QVERIFY(picked.has_value());
        QCOMPARE(*picked, (std::vector<std::string>{PathIn(dir, "c.mp4"), PathIn(dir, "a.mp4")}));
    }

    void typedNamesAreAllTaken_data() {
        // %1 is the folder the dialog opens in, %2 the same with the system's separators.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("expected");  // below that folder
        QTest::addColumn<bool>("focused");          // typed key by key into the focused field
        QTest::newRow("full paths into a folder with a look-alike beside it")
            << "\"%1/d/a.mp4\" \"%1/d/b.mp4\"" << QStringList{"d/a.mp4", "d/b.mp4"} << true;
        QTest::newRow("the same put into the unfocused field at once")
            << "\"%1/d/a.mp4\" \"%1/d/b.mp4\"" << QStringList{"d/a.mp4", "d/b.mp4"} << false;
        QTest::newRow("names relative to the dialog's folder")
            << "\"d/b.mp4\" \"d/a.mp4\"" << QStringList{"d/b.mp4", "d/a.mp4"} << true;
        QTest::newRow("three, one of them missing")
            << "\"%1/d/a.mp4\" \"%1/d/gone.mp4\" \"%1/d/b.mp4\""
            << QStringList{"d/a.mp4", "d/gone.mp4", "d/b.mp4"} << true;
        QTest::newRow("one full path, unquoted") << "%1/d/b.mp4" << QStringList{"d/b.mp4"} << true;
#if defined(_WIN32)
        // A backslash separates folders on Windows only (elsewhere it is a name character).
        QTest::newRow("typed with the system's separator")
            << "\"%2\\d\\a.mp4\" \"d\\b.mp4\"" << QStringList{"d/a.mp4", "d/b.mp4"} << false;
#endif
    }
    void typedNamesAreAllTaken() {
        QFETCH(QString, typed);
        QFETCH(QStringList, expected);
        QFETCH(bool, focused);
        QTemporaryDir dir;
        QDir(dir.path()).mkpath("d");
        QDir(dir.path()).mkpath("d2");
        for (const char* name : {"d/a.mp4", "d/b.mp4", "d2/a.mp4"}) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QtUserDialogs dialogs;
        const OpenFileRequest request{"*.mp4", "*.mp4", dir.path().toStdString(), true};
        QStringList want;
        for (const QString& name : expected) want << QString::fromStdString(PathIn(dir, name));
        // Typing races the dialog's reading of the folders: try a few times.
        for (int attempt = 0; attempt < 3; ++attempt) {
            TypeAndOpen(QString(typed)
                            .replace("%1", dir.path())
                            .replace("%2", QDir::toNativeSeparators(dir.path())),
                        focused);
            const auto picked = dialogs.OpenFiles(request);
            QVERIFY(picked.has_value());
            QStringList got;
            for (const std::string& path : *picked) got << QString::fromStdString(path);
            QCOMPARE(got, want);
        }
    }
};

QTEST_MAIN(QtAdapterTest)
#include "qt_adapter_test.moc"
