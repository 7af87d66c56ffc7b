#pragma once

#include <qcustomplot.h>

#include <optional>
#include <vector>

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

    // Whether an axis can show the range with tick labels that differ: the zoom stops short of
    // ranges too narrow for 64-bit reals to tell ticks apart, and too wide for the library.
    static bool Resolvable(QCPRange range);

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
    // What the chart says in place of an axis range it cannot draw; empty when it draws them.
    QString undrawableText() const;

protected:
    void updateLayout() override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void applyRanges();
    void rememberForUndo();
    // Text and frame in the palette's text colour, every line as wide as a pixel of the screen.
    void applyLook();
    // Ticks further apart where their labels would overlap; true when a step changed.
    bool spaceTicks();
    void setRanges(const AxisRanges& ranges);
    // Whether the palette is dark: its window lighter than its text.
    bool darkPalette() const;

    QCPTextElement* title_ = nullptr;
    QCPItemText* undrawable_ = nullptr;
    double lookRatio_ = 0; // the device pixel ratio the pens were made for
    int inset_ = 1;
    AxisRanges ranges_;
    std::vector<SeriesStyle> styles_; // as given; a dark palette draws them lighter
    std::optional<AxisRanges> undoRanges_;

    Qt::MouseButton dragButton_ = Qt::NoButton;
    QPoint dragStart_;
    QPoint lastScrollPos_;
    bool scrolling_ = false;
    QRubberBand* rubberBand_ = nullptr;
};

} // namespace torvale::ui
