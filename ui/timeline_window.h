#pragma once
// The timeline window (Corvane menu, "Timeline"): the listed recordings on a time axis, one
// lane per camera, each recording a bar from its start to its end, gaps hatched and labelled
// with their length, overlaps marked, and what the run leaves out listed apart with its reason.
// Hovering a bar shows its name, start, end and size, a click keeps them under the picture;
// the wheel and the keys zoom (+, -, wheel) and scroll (arrows, Shift+wheel); Home shows all.
// It draws ListedRecordings and follows it as the list changes.
#include <QWidget>
#include <cstdint>
#include <vector>

#include "engine/timeline.h"

class QLabel;

namespace corvane::ui {

class ListedRecordings;

class TimelineView : public QWidget {
    Q_OBJECT

  public:
    explicit TimelineView(const ListedRecordings& listed, QWidget* parent = nullptr);

    // The span shown, µs since 1970.
    std::int64_t FromUs() const { return fromUs_; }
    std::int64_t ToUs() const { return toUs_; }
    const engine::Timeline& Layout() const { return layout_; }
    // Zooms by `factor` (below 1 closer) keeping the moment at `anchor` (0 left .. 1 right)
    // in place; scrolls by a share of the span shown; shows everything again.
    void ZoomBy(double factor, double anchor = 0.5);
    void ScrollBy(double share);
    void ShowAll();
    // The listed recording drawn at `point` (its index in the list), or -1.
    int RecordingAt(QPointF point) const;
    // Name, start, end (local time) and size of a listed recording.
    QString Describe(int recording) const;

    QSize sizeHint() const override { return {900, 360}; }

  signals:
    void Picked(const QString& text);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    void Relayout();
    double X(std::int64_t us) const;

    const ListedRecordings& listed_;
    engine::Timeline layout_;
    std::int64_t fromUs_ = 0;
    std::int64_t toUs_ = 1;
    bool showingAll_ = true;  // follows the list's extent until the user zooms or scrolls
    struct Hit {
        QRectF rect;
        std::size_t recording;
    };
    std::vector<Hit> hits_;  // the bars as last painted
};

class TimelineWindow : public QWidget {
    Q_OBJECT

  public:
    explicit TimelineWindow(const ListedRecordings& listed, QWidget* parent = nullptr);
    TimelineView* View() const { return view_; }
    QLabel* Details() const { return details_; }

  private:
    TimelineView* view_;
    QLabel* details_;
};

}  // namespace corvane::ui
