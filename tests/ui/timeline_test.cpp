// The model of the listed recordings and the timeline window that draws it: lanes, gaps,
// overlaps, two cameras and left-out rows for a table of listings; the window following the
// listing as it changes; hover, zoom and scroll. With CORVANE_TIMELINE_SHOT=FILE.png it also
// saves a picture of a day of two cameras (the README's).
#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include "ui/listed_recordings.h"
#include "ui/timeline_window.h"

namespace corvane::uitest {
namespace {

using ui::ListedRecording;

constexpr std::int64_t kS = 1'000'000;
// Rec counts its offsets from this instant, and the clock times written in the recordings' names
// assume it: an offset of 300 s belongs with "080500".
constexpr std::int64_t kDay = 1'710'489'600LL * kS;  // 2024-03-15 08:00:00 UTC

// Builds a readable recording that starts `startS` seconds after kDay. Start is in microseconds
// and length in milliseconds, so the two factors differ. The camera is given nowhere but in
// `name`, so the lanes the tests expect depend on its CAM01 or CAM02 prefix. The size is fixed at
// 1000 bytes, which the hover test reads back as "1.0 kB".
ListedRecording Rec(const std::string& name, std::int64_t startS, std::uint32_t seconds) {
    engine::RecordingTimes times;
    times.startUs = kDay + startS * kS;
    times.durationMs = seconds * 1000;
    return {name, "/rec/" + name, 1000, times, {}};
}

// Absent times together with a reason mark a row that has no place on a lane; the layout test
// expects such rows in `apart`.
ListedRecording LeftOut(const std::string& name, const std::string& why) {
    return {name, "/rec/" + name, 10, std::nullopt, why};
}

// A day of two cameras: 10-minute recordings with gaps, one overlap, and a file left out.
std::vector<ListedRecording> DayOfTwoCameras() {
    std::vector<ListedRecording> rows;
    // Start minutes after 08:00, each recording lasting 10. Here 30 to 45, 65 to 120 and 140 to
    // 200 are the three gaps, and 218 starts before 210 ends at 220, the one overlap. The other
    // camera has two gaps, 45 to 90 and 120 to 160. The "a day of two cameras" row counts on these
    // figures, so change them together.
    const int cam1[] = {0, 10, 20, 45, 55, 120, 130, 200, 210, 218};
    const int cam2[] = {5, 15, 25, 35, 90, 100, 110, 160, 170, 180};
    for (const int m : cam1) {
        char name[64];
        // The name must agree with the start passed to Rec: minute 218 gives 113800 and 13080 s,
        // both 11:38.
        std::snprintf(name, sizeof name, "CAM01_20240315_%02d%02d00.mp4", 8 + m / 60, m % 60);
        rows.push_back(Rec(name, m * 60, 600));
    }
    for (const int m : cam2) {
        char name[64];
        std::snprintf(name, sizeof name, "CAM02_20240315_%02d%02d00.mp4", 8 + m / 60, m % 60);
        rows.push_back(Rec(name, m * 60, 600));
    }
    rows.push_back(LeftOut("CAM02_20240315_094500.mp4", "it is not a recording (left out)"));
    return rows;
}

class TimelineTest : public QObject {
    Q_OBJECT

  private slots:
    // `listing` is an index into the vector built in modelLaysOutListings, so the rows here and
    // the listings there must keep the same order.
    void modelLaysOutListings_data() {
        QTest::addColumn<int>("listing");
        QTest::addColumn<QStringList>("cameras");
        QTest::addColumn<QList<int>>("gaps");      // per lane
        QTest::addColumn<QList<int>>("overlaps");  // per lane
        QTest::addColumn<int>("apart");
        QTest::newRow("back to back")
            << 0 << QStringList{"CAM01"} << QList<int>{0} << QList<int>{0} << 0;
        // Recordings at 0 to 60, 300 to 360 and 330 to 390 s: a gap of 240 s, then an overlap of
        // 30 s.
        QTest::newRow("gap and overlap")
            << 1 << QStringList{"CAM01"} << QList<int>{1} << QList<int>{1} << 0;
        QTest::newRow("two cameras")
            << 2 << QStringList{"CAM01", "CAM02"} << QList<int>{1, 0} << QList<int>{0, 0} << 0;
        // The left-out rows stand between two recordings that touch at 60 s, and must not open a
        // gap there.
        QTest::newRow("left-out rows apart")
            << 3 << QStringList{"CAM01"} << QList<int>{0} << QList<int>{0} << 2;
        QTest::newRow("a day of two cameras")
            << 4 << QStringList{"CAM01", "CAM02"} << QList<int>{3, 2} << QList<int>{1, 0} << 1;
    }
    void modelLaysOutListings() {
        QFETCH(int, listing);
        QFETCH(QStringList, cameras);
        QFETCH(QList<int>, gaps);
        QFETCH(QList<int>, overlaps);
        QFETCH(int, apart);
        const std::vector<std::vector<ListedRecording>> listings = {
            {Rec("CAM01_20240315_080000.mp4", 0, 60), Rec("CAM01_20240315_080100.mp4", 60, 60)},
            {Rec("CAM01_20240315_080000.mp4", 0, 60), Rec("CAM01_20240315_080500.mp4", 300, 60),
             Rec("CAM01_20240315_080530.mp4", 330, 60)},
            {Rec("CAM01_20240315_080000.mp4", 0, 60), Rec("CAM02_20240315_080000.mp4", 0, 120),
             Rec("CAM01_20240315_080500.mp4", 300, 60)},
            {Rec("CAM01_20240315_080000.mp4", 0, 60), LeftOut("notes.txt", "it is not a recording"),
             Rec("CAM01_20240315_080100.mp4", 60, 60), LeftOut("empty.mp4", "it is empty")},
            DayOfTwoCameras(),
        };
        ui::ListedRecordings model;
        model.Reset(listings[static_cast<std::size_t>(listing)]);
        const engine::Timeline t = model.Layout();
        // A failed QCOMPARE returns from the test, so the loop below never indexes a lane that is
        // missing.
        QCOMPARE(static_cast<int>(t.lanes.size()), cameras.size());
        for (int l = 0; l < cameras.size(); ++l) {
            const engine::TimelineLane& lane = t.lanes[static_cast<std::size_t>(l)];
            QCOMPARE(QString::fromStdString(lane.camera), cameras[l]);
            QCOMPARE(static_cast<int>(lane.gaps.size()), gaps[l]);
            QCOMPARE(static_cast<int>(lane.overlaps.size()), overlaps[l]);
        }
        QCOMPARE(static_cast<int>(t.apart.size()), apart);
        // `apart` holds indices into TimelineRecordings(), not rows of its own.
        for (const std::size_t i : t.apart) QVERIFY(!model.TimelineRecordings()[i].reason.empty());
    }

    // The window follows the listing while it is open; an unchanged listing tells nothing.
    void windowFollowsTheListing() {
        // The model is declared before the window that refers to it, so it is destroyed after it.
        ui::ListedRecordings model;
        ui::TimelineWindow window(model);
        window.show();
        QSignalSpy changed(&model, &ui::ListedRecordings::Changed);
        QCOMPARE(window.View()->Layout().lanes.size(), std::size_t{0});
        std::vector<ListedRecording> rows = {Rec("CAM01_20240315_080000.mp4", 0, 60),
                                             Rec("CAM01_20240315_081000.mp4", 600, 60)};
        model.Reset(rows);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(window.View()->Layout().lanes.at(0).gaps.size(), std::size_t{1});
        // The span shown starts a little before the earliest recording, not exactly at it.
        QCOMPARE(window.View()->FromUs() < kDay, true);
        // Resetting to equal rows must not emit Changed; the count stays at 1, and the final count
        // of 4 comes from the first fill, the addition, the deletion and the emptying.
        model.Reset(rows);
        QCOMPARE(changed.count(), 1);
        rows.push_back(Rec("CAM02_20240315_090000.mp4", 3600, 60));  // added
        model.Reset(rows);
        QCOMPARE(window.View()->Layout().lanes.size(), std::size_t{2});
        QVERIFY2(window.View()->ToUs() > kDay + 3660 * kS, "the span follows the new extent");
        // Row 1 is the 08:10 recording. Without it CAM01 has a single bar, so its gap goes while
        // CAM02 keeps its lane.
        rows.erase(rows.begin() + 1);  // deleted
        model.Reset(rows);
        QCOMPARE(window.View()->Layout().lanes.at(0).gaps.size(), std::size_t{0});
        model.Reset({});  // joined: the list is empty again
        QCOMPARE(window.View()->Layout().lanes.size(), std::size_t{0});
        QCOMPARE(changed.count(), 4);
    }

    // Pointing at a bar tells its recording; a click keeps it; wheel and keys zoom and scroll.
    void hoverClickZoomAndScroll() {
        ui::ListedRecordings model;
        ui::TimelineWindow window(model);
        model.Reset({Rec("CAM01_20240315_080000.mp4", 0, 600),
                     Rec("CAM01_20240315_082000.mp4", 1200, 600)});
        window.resize(900, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        ui::TimelineView* view = window.View();
        window.grab();  // paints, which places the bars
        // The first bar's middle: 5 minutes into the shown span.
        const double share = static_cast<double>(kDay + 300 * kS - view->FromUs()) /
                             static_cast<double>(view->ToUs() - view->FromUs());
        // Repeats the view's drawing geometry: time runs from x = 110 over the width less 126,
        // leaving 16 pixels on the right. With a width of 900 and a share of 0.25, x is 110 +
        // 193.5, cut to 303. The y of 51 has to fall on the first lane's bar. If the view's
        // margins change, this point and the one in pictureOfADay must follow.
        const QPoint bar(int(110 + share * (view->width() - 126)), 28 + 23);
        QCOMPARE(view->RecordingAt(bar), 0);
        QVERIFY(view->Describe(0).contains("CAM01_20240315_080000.mp4"));
        QVERIFY(view->Describe(0).contains("Size: 1.0 kB"));
        QTest::mouseClick(view, Qt::LeftButton, {}, bar);
        QVERIFY(window.Details()->text().startsWith("CAM01_20240315_080000.mp4"));

        // The full span, kept to check that Home restores it exactly after the zooming and
        // scrolling below. Those steps build on one another, so their order matters.
        const std::int64_t span = view->ToUs() - view->FromUs();
        QTest::keyClick(view, Qt::Key_Plus);
        QVERIFY(view->ToUs() - view->FromUs() < span);
        const std::int64_t from = view->FromUs();
        QTest::keyClick(view, Qt::Key_Right);
        QVERIFY(view->FromUs() > from);
        // An angle delta of -120 is one wheel notch towards the user, which zooms out. sendEvent
        // delivers it before returning and takes no ownership, so the event can live on the stack.
        QWheelEvent out(QPointF(200, 50), view->mapToGlobal(QPointF(200, 50)), {}, QPoint(0, -120),
                        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        const std::int64_t zoomed = view->ToUs() - view->FromUs();
        QApplication::sendEvent(view, &out);
        QVERIFY(view->ToUs() - view->FromUs() > zoomed);
        QTest::keyClick(view, Qt::Key_Home);
        QCOMPARE(view->ToUs() - view->FromUs(), span);
    }

    void pictureOfADay() {
        const QByteArray shot = qgetenv("CORVANE_TIMELINE_SHOT");
        if (shot.isEmpty()) QSKIP("CORVANE_TIMELINE_SHOT names no file");
        ui::ListedRecordings model;
        ui::TimelineWindow window(model);
        model.Reset(DayOfTwoCameras());
        window.resize(920, 330);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Clicks near the left end of the first lane, so that the picture is taken with a
        // recording picked. Nothing checks that the point hits a bar.
        QTest::mouseClick(window.View(), Qt::LeftButton, {}, QPoint(140, 28 + 23));
        // QPixmap::save picks the image format from the file name's suffix, so a name without a
        // known one fails here.
        QVERIFY(window.grab().save(QString::fromUtf8(shot)));
    }
};

}  // namespace
}  // namespace corvane::uitest

QTEST_MAIN(corvane::uitest::TimelineTest)
#include "timeline_test.moc"
