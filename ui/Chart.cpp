#include "Chart.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QRubberBand>

#include <algorithm>
#include <cmath>

namespace torvale::ui {
namespace {

// Ranges the plotting library cannot show are widened or clipped for display only.
QCPRange Displayable(QCPRange range)
{
    const double limit = QCPRange::maxRange / 4;
    range.lower = std::clamp(range.lower, -limit, limit);
    range.upper = std::clamp(range.upper, -limit, limit);
    if (!QCPRange::validRange(range)) {
        const double centre = range.center();
        const double half = std::max(std::abs(centre) * 1e-12, 1e-200);
        range = QCPRange(centre - half, centre + half);
    }
    return range;
}

// The range to give an axis of the given pixel length so that the wanted range lies inset
// pixels inside both ends.
QCPRange Padded(QCPRange wanted, int length, int inset)
{
    wanted = Displayable(wanted);
    if (length <= 2 * inset)
        return wanted;
    const double perPixel = wanted.size() / (length - 2 * inset);
    return QCPRange(wanted.lower - inset * perPixel, wanted.upper + inset * perPixel);
}

// Tick labels with as many digits as neighbouring ticks need to differ, however deep the zoom.
class DistinctLabelTicker : public QCPAxisTicker {
protected:
    QVector<QString> createLabelVector(const QVector<double>& ticks, const QLocale& locale, QChar formatChar,
                                       int precision) override
    {
        if (ticks.size() >= 2) {
            const double step = std::abs(ticks[1] - ticks[0]);
            const double largest = std::max(std::abs(ticks.front()), std::abs(ticks.back()));
            if (step > 0 && largest > 0) {
                const int needed = static_cast<int>(std::floor(std::log10(largest)) - std::floor(std::log10(step))) + 2;
                precision = std::clamp(needed, precision, 17);
            }
        }
        return QCPAxisTicker::createLabelVector(ticks, locale, formatChar, precision);
    }
};

// The zoom rectangle: an outline only, so what lies under it stays as it is.
class OutlineBand : public QRubberBand {
public:
    using QRubberBand::QRubberBand;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(QPen(Qt::black, 1));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QRubberBand::resizeEvent(event);
        setMask(QRegion(rect()).subtracted(QRegion(rect().adjusted(1, 1, -1, -1))));
    }
};

} // namespace

Chart::Chart(const QString& title, const QString& xTitle, const QString& yTitle, AxisRanges ranges,
             QWidget* parent)
    : QCustomPlot(parent), ranges_(ranges)
{
    setFocusPolicy(Qt::NoFocus);
    setBackground(palette().color(QPalette::Button));
    // Lines and markers in their series' exact colours, not blended into the background.
    setNotAntialiasedElements(QCP::aeAll);
    setInteractions({});

    title_ = new QCPTextElement(this, title, QFont(font().family(), font().pointSize() + 1, QFont::Bold));
    plotLayout()->insertRow(0);
    plotLayout()->addElement(0, 0, title_);

    xAxis->setLabel(xTitle);
    yAxis->setLabel(yTitle);
    // The unfilled back wall: a frame on all four sides.
    for (QCPAxis* frame : {xAxis2, yAxis2}) {
        frame->setVisible(true);
        frame->setTicks(false);
        frame->setTickLabels(false);
    }
    for (QCPAxis* axis : {xAxis, yAxis}) {
        axis->grid()->setPen(QPen(QColor(200, 200, 200), 0, Qt::DotLine));
        axis->setTicker(QSharedPointer<DistinctLabelTicker>::create());
    }
    axisRect()->setBackground(Qt::NoBrush);
    applyRanges();
}

int Chart::addSeries(const SeriesStyle& style)
{
    QCPGraph* g = addGraph();
    g->setPen(QPen(style.colour, 1));
    g->setLineStyle(style.line ? QCPGraph::lsLine : QCPGraph::lsNone);
    if (style.marker.shape != QCPScatterStyle::ssNone) {
        const QColor fill = style.marker.fill.isValid() ? style.marker.fill : style.colour;
        g->setScatterStyle(QCPScatterStyle(style.marker.shape, QPen(Qt::black, 1), QBrush(fill),
                                           2.0 * style.marker.halfSize));
        inset_ = std::max(inset_, style.marker.halfSize + 1);
    }
    return graphCount() - 1;
}

void Chart::clearSeries(int series)
{
    graph(series)->data()->clear();
}

void Chart::addPoint(int series, double x, double y)
{
    const auto data = graph(series)->data();
    const QCPGraphData point(x, y);
    if (data->isEmpty() || x >= (data->constEnd() - 1)->key) {
        data->add(point); // the usual case, and equal x goes after
        return;
    }
    QVector<QCPGraphData> points(data->constBegin(), data->constEnd());
    const auto at = std::upper_bound(points.begin(), points.end(), point,
                                     [](const QCPGraphData& a, const QCPGraphData& b) { return a.key < b.key; });
    points.insert(at, point);
    data->set(points, true);
}

int Chart::pointCount(int series) const
{
    return graph(series)->data()->size();
}

QPointF Chart::point(int series, int index) const
{
    const QCPGraphData& p = *(graph(series)->data()->constBegin() + index);
    return {p.key, p.value};
}

void Chart::setXRange(QCPRange range)
{
    ranges_.x = range;
}

void Chart::setYRange(QCPRange range)
{
    ranges_.y = range;
}

void Chart::refresh()
{
    applyRanges();
    replot(rpQueuedReplot);
}

QPointF Chart::pixelOf(double x, double y) const
{
    return {xAxis->coordToPixel(x), yAxis->coordToPixel(y)};
}

QRect Chart::plotArea() const
{
    return axisRect()->rect();
}

void Chart::updateLayout()
{
    // The inset depends on the plot area's size, which the layout decides, and the tick labels
    // the layout measures depend on the ranges: lay out, set the ranges, lay out again.
    QCustomPlot::updateLayout();
    applyRanges();
    QCustomPlot::updateLayout();
}

void Chart::applyRanges()
{
    xAxis->setRange(Padded(ranges_.x, axisRect()->width(), inset_));
    yAxis->setRange(Padded(ranges_.y, axisRect()->height(), inset_));
    xAxis2->setRange(xAxis->range());
    yAxis2->setRange(yAxis->range());
}

void Chart::rememberForUndo()
{
    if (!undoRanges_)
        undoRanges_ = ranges_;
}

void Chart::mousePressEvent(QMouseEvent* event)
{
    if (dragButton_ != Qt::NoButton || layoutElementAt(event->position()) == title_)
        return;
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton)
        return;
    dragButton_ = event->button();
    dragStart_ = event->position().toPoint();
    if (dragButton_ == Qt::LeftButton) {
        if (!rubberBand_)
            rubberBand_ = new OutlineBand(QRubberBand::Rectangle, this);
        rubberBand_->setGeometry(QRect(dragStart_, QSize()));
        rubberBand_->show();
    } else {
        lastScrollPos_ = dragStart_;
        scrolling_ = true;
    }
}

void Chart::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (dragButton_ == Qt::LeftButton) {
        rubberBand_->setGeometry(QRect(dragStart_, pos).normalized());
    } else if (dragButton_ == Qt::RightButton && scrolling_) {
        if (!rect().contains(pos)) {
            scrolling_ = false; // until the button is released
            return;
        }
        if (pos == lastScrollPos_)
            return;
        rememberForUndo();
        const double dx = xAxis->pixelToCoord(pos.x()) - xAxis->pixelToCoord(lastScrollPos_.x());
        const double dy = yAxis->pixelToCoord(pos.y()) - yAxis->pixelToCoord(lastScrollPos_.y());
        ranges_.x = QCPRange(ranges_.x.lower - dx, ranges_.x.upper - dx);
        ranges_.y = QCPRange(ranges_.y.lower - dy, ranges_.y.upper - dy);
        lastScrollPos_ = pos;
        refresh();
    }
}

void Chart::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != dragButton_)
        return;
    dragButton_ = Qt::NoButton;
    scrolling_ = false;
    if (event->button() != Qt::LeftButton)
        return;
    rubberBand_->hide();
    const QPoint end = event->position().toPoint();
    const int dx = end.x() - dragStart_.x();
    const int dy = end.y() - dragStart_.y();
    if (std::abs(dx) <= DragThreshold || std::abs(dy) <= DragThreshold)
        return;
    if (dx > 0 && dy > 0) {
        rememberForUndo();
        ranges_.x = QCPRange(xAxis->pixelToCoord(dragStart_.x()), xAxis->pixelToCoord(end.x()));
        ranges_.y = QCPRange(yAxis->pixelToCoord(end.y()), yAxis->pixelToCoord(dragStart_.y()));
    } else if (undoRanges_) {
        ranges_ = *undoRanges_;
        undoRanges_.reset();
    }
    refresh();
}

void Chart::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
}

void Chart::wheelEvent(QWheelEvent* event)
{
    // The charts have no use for the wheel: it scrolls whatever area holds them. The library
    // stops mouse events from passing to the parent, so they are handed on here.
    for (QWidget* holder = parentWidget(); holder; holder = holder->parentWidget()) {
        if (const auto* area = qobject_cast<QAbstractScrollArea*>(holder)) {
            QCoreApplication::sendEvent(area->viewport(), event);
            return;
        }
    }
    event->ignore();
}

} // namespace torvale::ui
