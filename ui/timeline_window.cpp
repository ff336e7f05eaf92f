/*
 * Draws the listed recordings as bars on a time axis and lets the user zoom, scroll and point at
 * them. When the list changes, Relayout fetches a fresh layout; zooming and scrolling only move
 * the span fromUs_..toUs_, and both paths end in a repaint. paintEvent turns moments into pixels
 * through X and rebuilds hits_, the rectangles the mouse handlers search, so pointing works on
 * what was last painted. A press on a recording sends its description through Picked to the label
 * under the picture.
 */
#include "ui/timeline_window.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <ctime>

#include "common/cli_texts.h"
#include "common/date_text.h"
#include "engine/html_text.h"
#include "platform/calendar_time.h"
#include "ui/listed_recordings.h"
#include "ui/unit_corvane_file.h"

namespace corvane::ui {

namespace {

// Pixels in the widget. The first lane runs from y 28 to 74 and its bar from 43 to 59, centred by
// (46 - 16) / 2 = 15.
constexpr double kLabelWidth = 110;
constexpr double kRightMargin = 16;
constexpr double kAxisHeight = 28;
constexpr double kLaneHeight = 46;
constexpr double kBarHeight = 16;
constexpr double kLineHeight = 17;
// Keeps ShowAll from dividing by nothing later in X when the extent is empty or very short; ZoomBy
// may go down to a quarter of it, half a second.
constexpr std::int64_t kMinSpanUs = 2'000'000;

// The moment in the machine's local time, as the list's tooltips give it.
std::string LocalText(std::int64_t us, bool dateToo) {
    // Rounds down, also before 1970: -1,500,000 µs gives -1 by division and -2 after the
    // correction.
    const std::time_t t = static_cast<std::time_t>(us / 1'000'000 - (us % 1'000'000 < 0));
    std::tm tm{};
    if (!platform::ToLocalCalendar(t, tm)) return "?";
    const std::string text = common::DateTimeText(tm);
    // Relies on DateTimeText putting 11 characters, the date and a space, before the time.
    return dateToo ? text : text.substr(11);
}

}  // namespace

TimelineView::TimelineView(const ListedRecordings& listed, QWidget* parent)
    : QWidget(parent), listed_(listed) {
    // Without tracking, moves arrive only while a button is held, and hovering would show no
    // tooltip.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(480, 200);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    connect(&listed_, &ListedRecordings::Changed, this, [this] { Relayout(); });
    Relayout();
}

// A view the user has zoomed or scrolled keeps its span when the list changes; otherwise the new
// extent is fitted again.
void TimelineView::Relayout() {
    layout_ = listed_.Layout();
    if (showingAll_) ShowAll();
    update();
}

// Leaves a margin of a fortieth of the length at both ends: 40 minutes of recordings are shown
// with one minute free on either side. It also makes the view follow the list again.
void TimelineView::ShowAll() {
    showingAll_ = true;
    const engine::TimelineSpan extent = layout_.extent;
    const std::int64_t length = std::max(extent.LengthUs(), kMinSpanUs);
    fromUs_ = extent.fromUs - length / 40;
    toUs_ = extent.fromUs + length + length / 40;
    update();
}

// Solves for the new start so that the anchor's moment stays on its pixel: 0..100 s with factor
// 0.8 and anchor 0.5 holds 50 s and becomes 10..90 s.
void TimelineView::ZoomBy(double factor, double anchor) {
    const double span = static_cast<double>(toUs_ - fromUs_);
    const double next = std::max(span * factor, static_cast<double>(kMinSpanUs) / 4);
    const double at = static_cast<double>(fromUs_) + span * anchor;
    fromUs_ = static_cast<std::int64_t>(at - next * anchor);
    toUs_ = fromUs_ + static_cast<std::int64_t>(next);
    showingAll_ = false;
    update();
}

// Both ends move by the same step, so the span keeps its length; a negative share goes to earlier
// times.
void TimelineView::ScrollBy(double share) {
    const auto step = static_cast<std::int64_t>(static_cast<double>(toUs_ - fromUs_) * share);
    fromUs_ += step;
    toUs_ += step;
    showingAll_ = false;
    update();
}

// In a widget 926 pixels wide the lanes get 800, so the middle of the span lies at 110 + 400 =
// 510. Moments outside the span give positions outside the lanes; callers clip or skip them. The
// division needs toUs_ above fromUs_, which ShowAll and ZoomBy ensure through their minimum spans.
double TimelineView::X(std::int64_t us) const {
    const double share = static_cast<double>(us - fromUs_) / static_cast<double>(toUs_ - fromUs_);
    return kLabelWidth + share * (width() - kLabelWidth - kRightMargin);
}

// The two extra pixels on each side make a bar of the minimum width easier to hit. Where
// rectangles overlap, the one painted first wins.
int TimelineView::RecordingAt(QPointF point) const {
    for (const Hit& hit : hits_) {
        if (hit.rect.adjusted(-2, -2, 2, 2).contains(point)) return static_cast<int>(hit.recording);
    }
    return -1;
}

QString TimelineView::Describe(int recording) const {
    // An index from hits_ can outlive its row until the next paint, so it is checked against the
    // list as it is now.
    if (recording < 0 || recording >= static_cast<int>(listed_.Rows().size())) return {};
    const ListedRecording& row = listed_.Rows()[static_cast<std::size_t>(recording)];
    std::string text = row.name;
    if (row.times && row.times->startUs) {
        text += "\nStart: " + LocalText(*row.times->startUs, true);
        if (row.times->durationMs)
            text +=
                "\nEnd: " +
                LocalText(*row.times->startUs + std::int64_t{*row.times->durationMs} * 1000, true);
    }
    text += "\nSize: " + common::CliSize(row.size);
    if (!row.verdict.empty()) text += "\n" + row.verdict;
    return QString::fromStdString(text);
}

void TimelineView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    hits_.clear();
    const double right = width() - kRightMargin;
    const double lanesBottom =
        kAxisHeight + kLaneHeight * static_cast<double>(layout_.lanes.size());
    const QFontMetricsF metrics(font());
    if (layout_.HasBars()) {
        // Ticks on whole steps; the date is given when the span shown is a day or more.
        const engine::AxisTicks axis =
            engine::TicksBetween(fromUs_, toUs_, std::max(2, width() / 110));
        for (const std::int64_t tick : axis.atUs) {
            const double x = X(tick);
            // No clip is set yet, so a tick left of the lanes would run through the camera names.
            if (x < kLabelWidth) continue;
            p.setPen(QColor(215, 215, 215));
            p.drawLine(QPointF(x, kAxisHeight - 4), QPointF(x, lanesBottom));
            p.setPen(QColor(70, 70, 70));
            const QString label = QString::fromStdString(LocalText(tick, axis.withDate));
            p.drawText(QPointF(x - metrics.horizontalAdvance(label) / 2, kAxisHeight - 10), label);
        }
    } else {
        p.drawText(QPointF(kLabelWidth, kAxisHeight + 20),
                   "No listed recording tells when it starts.");
    }
    // Cuts a span 4 pixels beyond the lanes, outside the clip set below, so a bar that goes on
    // past the edge shows no border there. At least 2 pixels remain, which keeps a very short
    // recording visible.
    const auto rect = [&](const engine::TimelineSpan& span, double y, double h) {
        const double x0 = std::max(X(span.fromUs), kLabelWidth - 4);
        const double x1 = std::min(X(span.toUs), right + 4);
        return QRectF(x0, y, std::max(x1 - x0, 2.0), h);
    };
    for (std::size_t l = 0; l < layout_.lanes.size(); ++l) {
        const engine::TimelineLane& lane = layout_.lanes[l];
        const double top = kAxisHeight + kLaneHeight * static_cast<double>(l);
        const double barY = top + (kLaneHeight - kBarHeight) / 2;
        // The previous lane's clip would hide this lane's camera name.
        p.setClipping(false);
        p.setPen(QColor(120, 120, 120));
        p.drawLine(QPointF(kLabelWidth, top + kLaneHeight), QPointF(right, top + kLaneHeight));
        p.setPen(Qt::black);
        const QString camera =
            lane.camera.empty() ? QString("(no camera)") : QString::fromStdString(lane.camera);
        p.drawText(QRectF(6, top, kLabelWidth - 10, kLaneHeight), Qt::AlignVCenter | Qt::AlignLeft,
                   metrics.elidedText(camera, Qt::ElideRight, kLabelWidth - 10));
        p.setClipRect(QRectF(kLabelWidth, 0, right - kLabelWidth, height()));
        // Counts the marks of one lane, gaps first and then overlaps, so that their words
        // alternate above and below the bar and neighbours collide less.
        int label = 0;
        const auto mark = [&](const engine::TimelineSpan& span, const QColor& fill,
                              const QColor& line, Qt::BrushStyle style, const QString& words) {
            const QRectF r = rect(span, barY - 3, kBarHeight + 6);
            p.setPen(QPen(line, 1, Qt::DashLine));
            p.setBrush(QBrush(fill, style));
            p.drawRect(r);
            const double w = metrics.horizontalAdvance(words);
            // Centres the words on the mark but pushes them inside the lanes, so a gap cut by the
            // edge keeps its length readable. The words must fit between the two limits, as clamp
            // needs them in order.
            const double x = std::clamp(r.center().x() - w / 2, kLabelWidth, right - w);
            p.setPen(line);
            p.drawText(QPointF(x, label++ % 2 == 0 ? barY - 6 : barY + kBarHeight + 15), words);
        };
        for (const engine::TimelineBar& bar : lane.bars) {
            const QRectF r = rect(bar.span, barY, kBarHeight);
            p.setPen(QColor(29, 61, 99));
            p.setBrush(QColor(59, 110, 168));
            p.drawRect(r);
            hits_.push_back({r, bar.recording});
        }
        // Thinner and unfilled, so a used bar at the same time still shows through; that bar also
        // comes first in hits_.
        for (const engine::TimelineBar& bar : lane.leftOut) {
            const QRectF r = rect(bar.span, barY + 3, kBarHeight - 6);
            p.setPen(QPen(QColor(90, 90, 90), 1, Qt::DashLine));
            p.setBrush(Qt::NoBrush);
            p.drawRect(r);
            hits_.push_back({r, bar.recording});
        }
        // Marks are painted over the bars but add nothing to hits_: pointing at an overlap finds a
        // recording under it.
        for (const engine::TimelineSpan& gap : lane.gaps)
            mark(gap, QColor(200, 40, 40), QColor(163, 32, 32), Qt::BDiagPattern,
                 QString::fromStdString("gap " + engine::SpanText(gap.LengthUs())));
        for (const engine::TimelineSpan& overlap : lane.overlaps)
            mark(overlap, QColor(240, 160, 0, 150), QColor(138, 90, 0), Qt::SolidPattern,
                 QString::fromStdString("overlap " + engine::SpanText(overlap.LengthUs())));
    }
    p.setClipping(false);
    if (!layout_.apart.empty()) {
        const std::vector<engine::TimelineRecording> recordings = listed_.TimelineRecordings();
        double y = lanesBottom + 24;
        p.setPen(Qt::black);
        p.drawText(QPointF(6, y), "Left out, or no start time:");
        // These indexes are list indexes like those of the bars, so the text lines go into hits_
        // too and can be hovered and clicked.
        for (const std::size_t i : layout_.apart) {
            y += kLineHeight;
            const engine::TimelineRecording& r = recordings[i];
            const QString line = QString::fromStdString(
                r.name + " \xE2\x80\x94 " + (r.leftOut ? r.reason : "its start time is unknown"));
            p.setPen(QColor(90, 90, 90));
            const QString shown = metrics.elidedText(line, Qt::ElideRight, width() - 30);
            p.drawText(QPointF(20, y), shown);
            hits_.push_back(
                {QRectF(20, y - kLineHeight + 4, metrics.horizontalAdvance(shown), kLineHeight),
                 i});
        }
    }
}

void TimelineView::wheelEvent(QWheelEvent* event) {
    // A wheel notch is 120 units. The division rounds to whole steps, so a movement below 60
    // counts as none.
    const QPoint steps = event->angleDelta() / 120;
    const double anchor = std::clamp(
        (event->position().x() - kLabelWidth) / std::max(1.0, width() - kLabelWidth - kRightMargin),
        0.0, 1.0);
    if (event->modifiers() & Qt::ShiftModifier || steps.x() != 0) {
        ScrollBy(-0.1 * (steps.x() != 0 ? steps.x() : steps.y()));
    } else if (steps.y() != 0) {
        // One step either way per event, however many notches it holds; 1.25 undoes 0.8. Scrolling
        // does count the notches.
        ZoomBy(steps.y() > 0 ? 0.8 : 1.25, anchor);
    }
    event->accept();
}

void TimelineView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Plus:
        // On many keyboards plus is Shift with this key, so it works without Shift too.
        case Qt::Key_Equal:
            ZoomBy(0.8);
            break;
        case Qt::Key_Minus:
            ZoomBy(1.25);
            break;
        case Qt::Key_Left:
            ScrollBy(-0.1);
            break;
        case Qt::Key_Right:
            ScrollBy(0.1);
            break;
        case Qt::Key_Home:
        case Qt::Key_0:
            ShowAll();
            break;
        default:
            QWidget::keyPressEvent(event);
    }
}

void TimelineView::mouseMoveEvent(QMouseEvent* event) {
    const int recording = RecordingAt(event->position());
    if (recording >= 0) {
        QToolTip::showText(event->globalPosition().toPoint(), Describe(recording), this);
    } else {
        QToolTip::hideText();
    }
}

void TimelineView::mousePressEvent(QMouseEvent* event) {
    setFocus();
    const int recording = RecordingAt(event->position());
    // Puts the tooltip's lines on one line for the label. A press beside the recordings leaves the
    // last description standing.
    if (recording >= 0) emit Picked(Describe(recording).replace('\n', "  \xC2\xB7  "));
}

TimelineWindow::TimelineWindow(const ListedRecordings& listed, QWidget* parent)
    : QWidget(parent, Qt::Window) {
    setWindowTitle("Timeline - Corvane Files");
    auto* layout = new QVBoxLayout(this);
    view_ = new TimelineView(listed, this);
    details_ = new QLabel(
        "Point at a recording to see it; click to keep it here. Wheel or "
        "+/- zoom, Shift+wheel or arrows scroll, Home shows all.",
        this);
    details_->setWordWrap(true);
    details_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The stretch of 1 gives spare height to the picture, not to the label.
    layout->addWidget(view_, 1);
    layout->addWidget(details_);
    connect(view_, &TimelineView::Picked, details_, &QLabel::setText);
    resize(920, 400);
}

void TFrmCorvaneFile::ShowTimeline() {
    // A window of its own: the main window's controls and geometry stay as they are.
    if (!timeline_) timeline_ = std::make_unique<TimelineWindow>(Listed);
    // Closing only hides the window, so reopening it brings back the same object with its zoom. It
    // refers to Listed, which must outlive it.
    timeline_->show();
    timeline_->raise();
    timeline_->activateWindow();
}

}  // namespace corvane::ui
