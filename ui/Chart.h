#pragma once

#include <qcustomplot.h>

#include <optional>

namespace torvale::ui {

struct MarkerStyle {
    QCPScatterStyle::ScatterShape shape = QCPScatterStyle::ssNone;
    int halfSize = 0;
    QColor fill; // the series colour when invalid
};

struct SeriesStyle {
    QColor colour;
    bool line = true;
    MarkerStyle marker;
};

struct AxisRanges {
    QCPRange x;
    QCPRange y;
    bool operator==(const AxisRanges&) const = default;
};

// A chart with a fixed title, fixed axis ranges, series kept in x order, and mouse gestures:
// left-drag right and down zooms to the dragged rectangle, a left-drag the other way undoes the
// zooming and scrolling, a right-drag scrolls. Changes are drawn at the next event-loop pass.
class Chart : public QCustomPlot {
    Q_OBJECT
public:
    // Dragging less than this far, in pixels, along either axis does nothing.
    static constexpr int DragThreshold = 16;

    Chart(const QString& title, const QString& xTitle, const QString& yTitle, AxisRanges ranges,
          QWidget* parent = nullptr);

    // Returns the index of the new series; later series are drawn over earlier ones.
    int addSeries(const SeriesStyle& style);
    void clearSeries(int series);
    // Placed after every point whose x is equal or smaller.
    void addPoint(int series, double x, double y);
    int pointCount(int series) const;
    QPointF point(int series, int index) const;

    AxisRanges ranges() const { return ranges_; }
    void setXRange(QCPRange range);
    void setYRange(QCPRange range);

    // Draws what changed, once, at the next pass of the event loop.
    void refresh();

    // Where a point of the chart's coordinates lies on the widget.
    QPointF pixelOf(double x, double y) const;
    QRect plotArea() const;

protected:
    void updateLayout() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void applyRanges();
    void rememberForUndo();

    QCPTextElement* title_ = nullptr;
    int inset_ = 1;
    AxisRanges ranges_;
    std::optional<AxisRanges> undoRanges_;

    Qt::MouseButton dragButton_ = Qt::NoButton;
    QPoint dragStart_;
    QPoint lastScrollPos_;
    bool scrolling_ = false;
    QRubberBand* rubberBand_ = nullptr;
};

} // namespace torvale::ui
