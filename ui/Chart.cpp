#include "Chart.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QRubberBand>

#include <algorithm>
#include <cmath>
#include <limits>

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
        // A range of no negative values stays so (no negative inhibition or time).
        range = range.lower >= 0 ? QCPRange(range.lower, range.lower + 2 * half) : QCPRange(centre - half, centre + half);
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

// Tick labels with as many digits as neighbouring ticks need to differ, however deep the zoom,
// and ticks at least a given step apart, so that their labels keep clear of each other.
class DistinctLabelTicker : public QCPAxisTicker {
public:
    void setMinimumStep(double step) { minimumStep_ = step; }
    double minimumStep() const { return minimumStep_; }

protected:
    double getTickStep(const QCPRange& range) override
    {
        const double step = QCPAxisTicker::getTickStep(range);
        if (!(minimumStep_ > step))
            return step;
        // The next readable step up: 1, 2, 2.5 or 5 times a power of ten.
        const double magnitude = std::pow(10.0, std::floor(std::log10(minimumStep_)));
        for (const double mantissa : {1.0, 2.0, 2.5, 5.0, 10.0})
            if (mantissa * magnitude >= minimumStep_)
                return mantissa * magnitude;
        return 10 * magnitude;
    }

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

private:
    double minimumStep_ = 0;
};

// A graph whose lines and markers land on whole pixels, as the grid lines and ticks do: a line
// at a tick's value is drawn on the tick's row, not half a pixel beside it.
class PixelGraph : public QCPGraph {
public:
    using QCPGraph::QCPGraph;

protected:
    void drawLinePlot(QCPPainter* painter, const QVector<QPointF>& lines) const override
    {
        QCPGraph::drawLinePlot(painter, Snapped(painter, lines));
    }
    void drawScatterPlot(QCPPainter* painter, const QVector<QPointF>& scatters, const QCPScatterStyle& style) const override
    {
        QCPGraph::drawScatterPlot(painter, Snapped(painter, scatters), style);
    }

private:
    static QVector<QPointF> Snapped(const QCPPainter* painter, QVector<QPointF> points)
    {
        if (painter->antialiasing() || painter->modes().testFlag(QCPPainter::pmVectorized))
            return points;
        for (QPointF& p : points)
            if (std::isfinite(p.x()) && std::isfinite(p.y()) && std::abs(p.x()) < 1e9 && std::abs(p.y()) < 1e9)
                p = QPointF(std::round(p.x()), std::round(p.y()));
        return points;
    }
};

// The relative luminance of a colour, for contrasts as WCAG defines them.
double Luminance(const QColor& c)
{
    const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

double Contrast(const QColor& a, const QColor& b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour a share t of the way from one to another.
QColor Mixed(const QColor& from, const QColor& to, double t)
{
    const auto channel = [t](double a, double b) { return static_cast<float>(a + t * (b - a)); };
    return QColor::fromRgbF(channel(from.redF(), to.redF()), channel(from.greenF(), to.greenF()),
                            channel(from.blueF(), to.blueF()));
}

// The colour mixed with white, no more than it takes to stand out 3:1 from a dark panel: the
// same hue, readable.
QColor Legible(const QColor& colour, const QColor& panel)
{
    for (int step = 0; step <= 20; ++step) {
        const QColor mixed = Mixed(colour, Qt::white, step / 20.0);
        if (Contrast(mixed, panel) >= 3)
            return mixed;
    }
    return Qt::white;
}

// A pen a whole number of screen pixels wide, so that lines look the same on every screen.
QPen ScreenPen(QPen pen, double width)
{
    pen.setWidthF(width);
    pen.setCosmetic(true);
    return pen;
}

// The zoom rectangle: an outline only, so what lies under it stays as it is; black, or the
// text colour on a dark palette.
class OutlineBand : public QRubberBand {
public:
    using QRubberBand::QRubberBand;
    QColor colour = Qt::black;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(QPen(colour, 1));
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
    for (QCPAxis* axis : {xAxis, yAxis})
        axis->setTicker(QSharedPointer<DistinctLabelTicker>::create());
    axisRect()->setBackground(Qt::NoBrush);

    undrawable_ = new QCPItemText(this);
    undrawable_->setClipToAxisRect(false);
    undrawable_->position->setType(QCPItemPosition::ptAxisRectRatio);
    undrawable_->position->setCoords(0.5, 0.5);
    undrawable_->setVisible(false);
    undrawable_->setFont(xAxis->labelFont());

    applyLook();
    applyRanges();
}

bool Chart::Resolvable(QCPRange range)
{
    const double width = range.upper - range.lower;
    const double largest = std::max(std::abs(range.lower), std::abs(range.upper));
    // Ticks a tenth of the width apart need labels of about fourteen digits here: doubles carry
    // fifteen.
    return std::isfinite(width) && width > 0 && width >= largest * 1e-11 && width >= 1e-250
        && largest <= QCPRange::maxRange / 4;
}

QString Chart::undrawableText() const
{
    return undrawable_->visible() ? undrawable_->text() : QString();
}

bool Chart::darkPalette() const
{
    return Luminance(palette().color(QPalette::Window)) < Luminance(palette().color(QPalette::WindowText));
}

void Chart::applyLook()
{
    const QColor text = palette().color(QPalette::WindowText);
    const QColor panel = palette().color(QPalette::Window);
    const bool dark = darkPalette();
    lookRatio_ = devicePixelRatioF();
    const double width = std::max(1.0, std::round(lookRatio_));
    setBackground(panel);
    // The grid behind the data: on a dark panel a quarter of the way to the text.
    const QColor grid = dark ? Mixed(panel, text, 0.25) : QColor(200, 200, 200);
    title_->setTextColor(text);
    undrawable_->setColor(text);
    for (QCPAxis* axis : {xAxis, yAxis, xAxis2, yAxis2}) {
        axis->setLabelColor(text);
        axis->setTickLabelColor(text);
        axis->setBasePen(ScreenPen(QPen(text), width));
        axis->setTickPen(ScreenPen(QPen(text), width));
        axis->setSubTickPen(ScreenPen(QPen(text), width));
        axis->grid()->setPen(ScreenPen(QPen(grid, 1, Qt::DotLine), width));
        axis->grid()->setZeroLinePen(ScreenPen(QPen(grid, 1, Qt::SolidLine), width));
    }
    const auto shown = [&](const QColor& colour) { return dark ? Legible(colour, panel) : colour; };
    for (int i = 0; i < graphCount(); ++i) {
        QCPGraph* g = graph(i);
        const SeriesStyle& style = styles_[static_cast<std::size_t>(i)];
        g->setPen(ScreenPen(QPen(shown(style.colour)), width));
        if (style.marker.shape != QCPScatterStyle::ssNone) {
            const QColor fill = style.marker.fill.isValid() ? style.marker.fill : style.colour;
            g->setScatterStyle(QCPScatterStyle(style.marker.shape, ScreenPen(QPen(dark ? text : QColor(Qt::black)), width),
                                               QBrush(shown(fill)), 2.0 * style.marker.halfSize));
        }
    }
}

void Chart::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        applyLook();
        replot(rpQueuedReplot);
    }
    QCustomPlot::changeEvent(event);
}

int Chart::addSeries(const SeriesStyle& style)
{
    auto* g = new PixelGraph(xAxis, yAxis); // the chart owns it
    styles_.push_back(style);
    g->setLineStyle(style.line ? QCPGraph::lsLine : QCPGraph::lsNone);
    if (style.marker.shape != QCPScatterStyle::ssNone)
        inset_ = std::max(inset_, style.marker.halfSize + 1);
    applyLook();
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
    if (devicePixelRatioF() != lookRatio_)
        applyLook(); // moved to a screen of another pixel ratio
    // The inset depends on the plot area's size, which the layout decides, and the tick labels
    // the layout measures depend on the ranges: lay out, set the ranges, lay out again, and
    // again while labels would overlap.
    for (QCPAxis* axis : {xAxis, yAxis})
        static_cast<DistinctLabelTicker&>(*axis->ticker()).setMinimumStep(0);
    QCustomPlot::updateLayout();
    applyRanges();
    QCustomPlot::updateLayout();
    // Labels mostly get shorter as ticks move apart; where they do not, the step grows again.
    for (int pass = 0; pass < 3 && spaceTicks(); ++pass) {
        applyRanges();
        QCustomPlot::updateLayout();
    }
}

bool Chart::spaceTicks()
{
    bool changed = false;
    for (QCPAxis* axis : {xAxis, yAxis}) {
        const QVector<double> ticks = axis->tickVector();
        const QVector<QString> labels = axis->tickVectorLabels();
        if (ticks.size() < 2)
            continue;
        const QFontMetrics metrics(axis->tickLabelFont());
        const bool across = axis->orientation() == Qt::Horizontal;
        int extent = 0; // of the largest label along the axis
        for (const QString& label : labels)
            extent = std::max(extent, across ? metrics.horizontalAdvance(label) : metrics.height());
        const int room = extent + (across ? metrics.averageCharWidth() : 2); // a label and a gap
        const double perPixel = axis->range().size() / std::max(1, across ? axisRect()->width() : axisRect()->height());
        const double apart = std::abs(axis->coordToPixel(ticks[1]) - axis->coordToPixel(ticks[0]));
        if (apart < room && std::isfinite(perPixel) && perPixel > 0) {
            auto& ticker = static_cast<DistinctLabelTicker&>(*axis->ticker());
            ticker.setMinimumStep(std::max(ticker.minimumStep() * 1.5, room * perPixel));
            changed = true;
        }
    }
    return changed;
}

void Chart::applyRanges()
{
    xAxis->setRange(Padded(ranges_.x, axisRect()->width(), inset_));
    yAxis->setRange(Padded(ranges_.y, axisRect()->height(), inset_));
    xAxis2->setRange(xAxis->range());
    yAxis2->setRange(yAxis->range());
    // Beyond what the library draws, the chart says so instead of drawing another range.
    QStringList undrawable;
    for (const auto& [axis, range] : {std::pair{xAxis, ranges_.x}, std::pair{yAxis, ranges_.y}}) {
        const double largest = std::max(std::abs(range.lower), std::abs(range.upper));
        const bool tooWide = largest > QCPRange::maxRange / 4;
        // Narrower than the library draws (near 1e-280): said, not widened into another range.
        const bool tooNarrow = !tooWide && !QCPRange::validRange(range);
        const auto number = [this](double v) { return locale().toString(v, 'g', 6); };
        if (tooWide)
            undrawable << QStringLiteral("%1 from %2 to %3 is beyond what the chart can draw")
                              .arg(axis->label(), number(range.lower), number(range.upper));
        else if (tooNarrow)
            undrawable << QStringLiteral("%1 from %2 to %3 is too narrow for the chart to draw")
                              .arg(axis->label(), number(range.lower), number(range.upper));
        axis->setTickLabels(!tooWide && !tooNarrow); // no scale that is not the range's
    }
    undrawable_->setText(undrawable.join(QLatin1Char('\n')));
    undrawable_->setVisible(!undrawable.isEmpty());
}

// A zoom or scroll the axes can show with distinct tick labels; else the ranges stay as they are.
void Chart::setRanges(const AxisRanges& ranges)
{
    // Each axis on its own: one at its limit does not stop the other.
    const auto allowed = [](QCPRange wanted, QCPRange now) { return wanted == now || Resolvable(wanted); };
    const AxisRanges next{allowed(ranges.x, ranges_.x) ? ranges.x : ranges_.x,
                          allowed(ranges.y, ranges_.y) ? ranges.y : ranges_.y};
    if (next == ranges_)
        return;
    rememberForUndo();
    ranges_ = next;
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
        static_cast<OutlineBand*>(rubberBand_)->colour = darkPalette() ? palette().color(QPalette::WindowText) : QColor(Qt::black);
        rubberBand_->setGeometry(QRect(dragStart_, QSize()));
        rubberBand_->show();
    } else {
        lastScrollPos_ = dragStart_;
        scrolling_ = true;
        // The plot area stays where it is while tick labels come and go.
        axisRect()->setMargins(axisRect()->margins());
        axisRect()->setAutoMargins(QCP::msNone);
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
        const double dx = xAxis->pixelToCoord(pos.x()) - xAxis->pixelToCoord(lastScrollPos_.x());
        const double dy = yAxis->pixelToCoord(pos.y()) - yAxis->pixelToCoord(lastScrollPos_.y());
        setRanges({QCPRange(ranges_.x.lower - dx, ranges_.x.upper - dx), QCPRange(ranges_.y.lower - dy, ranges_.y.upper - dy)});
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
    if (event->button() != Qt::LeftButton) {
        axisRect()->setAutoMargins(QCP::msAll);
        refresh();
        return;
    }
    rubberBand_->hide();
    const QPoint end = event->position().toPoint();
    const int dx = end.x() - dragStart_.x();
    const int dy = end.y() - dragStart_.y();
    if (std::abs(dx) <= DragThreshold || std::abs(dy) <= DragThreshold)
        return;
    if (dx > 0 && dy > 0) {
        setRanges({QCPRange(xAxis->pixelToCoord(dragStart_.x()), xAxis->pixelToCoord(end.x())),
                   QCPRange(yAxis->pixelToCoord(end.y()), yAxis->pixelToCoord(dragStart_.y()))});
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
