// The Qt dispatcher: steps from other threads run on the UI thread, in order, also while the
// UI thread sits in a modal message box.
#include "platform/qt/qt_dispatcher.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/qt/qt_user_dialogs.h"

using corvane::platform::MessageIcon;
using corvane::platform::QtDispatcher;
using corvane::platform::QtUserDialogs;

class QtDispatcherTest : public QObject {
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
};

QTEST_MAIN(QtDispatcherTest)
#include "qt_dispatcher_test.moc"
