/*
 * Drives a chart in a real window with mouse events and checks its ranges, its tick labels and the
 * pixels it draws. Before each test init builds and shows a new chart with x from 0 to 100 and y
 * from 0 to 50, and cleanup destroys it, so no zoom or point carries over. The tests turn plot
 * coordinates into widget pixels with At, make gestures with Drag or single events, and then read
 * the ranges or grab an image. Pixel positions depend on the current ranges and layout, so the
 * chart must have been laid out before they are computed.
 */
#include "UiTests.h"

namespace torvale::ui::testing {

// One chart with one point series, large enough for real drags.
class TestChart : public QObject {
    Q_OBJECT

    std::unique_ptr<Chart> chart;
    // The index addSeries gave in init; the tests that add further series keep their own indexes.
    int series = 0;

    // Rounds to a whole pixel, so a range made by dragging between two such points can be off by
    // about a pixel at either end.
    QPoint At(double x, double y) const { return chart->pixelOf(x, y).toPoint(); }
    // The width of one pixel in x units: 100 units across 500 pixels would give 0.2. Tolerances
    // are built from it.
    double PerPixelX() const { return chart->xAxis->range().size() / chart->axisRect()->width(); }

private slots:
    void init()
    {
        chart = std::make_unique<Chart>("Title", "x", "y", AxisRanges{QCPRange(0, 100), QCPRange(0, 50)});
        series = chart->addSeries({Qt::red, false, {QCPScatterStyle::ssTriangle, 4, {}}});
        chart->resize(600, 400);
        chart->show();
        // Before the window is exposed its layout may not be final, and positions computed from it
        // would miss their targets.
        QVERIFY(QTest::qWaitForWindowExposed(chart.get()));
        chart->replot();
    }
    void cleanup() { chart.reset(); }

    void pointsStayInXOrderWithEqualXAfterEarlierOnes()
    {
        // The points arrive out of order on purpose. (2, 21) comes after (2, 20) and must stay
        // behind it, while 0.5 arrives last and has to move to the front.
        chart->addPoint(series, 2, 20);
        chart->addPoint(series, 1, 10);
        chart->addPoint(series, 2, 21);
        chart->addPoint(series, 1, 11);
        chart->addPoint(series, 0.5, 5);
        const QList<QPointF> expected{{0.5, 5}, {1, 10}, {1, 11}, {2, 20}, {2, 21}};
        QCOMPARE(chart->pointCount(series), expected.size());
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(chart->point(series, i), expected[i]);
        chart->clearSeries(series);
        QCOMPARE(chart->pointCount(series), 0);
    }

    void rangeEndsLieInsetByTheMarkerHalfSizePlusOne()
    {
        // within a pixel: the library maps a range onto the edges' pixels with an offset of one
        const QRect area = chart->plotArea();
        // The 5 is the marker's 4 from init plus one. Pixel rows count downwards, so y = 50 lies
        // at the top edge and y = 0 at the bottom.
        QVERIFY(std::abs(chart->pixelOf(0, 0).x() - (area.left() + 5)) <= 1);
        QVERIFY(std::abs(chart->pixelOf(100, 0).x() - (area.right() - 5)) <= 1);
        QVERIFY(std::abs(chart->pixelOf(0, 50).y() - (area.top() + 5)) <= 1);
        QVERIFY(std::abs(chart->pixelOf(0, 0).y() - (area.bottom() - 5)) <= 1);
    }

    void dragRightAndDownZoomsToTheRectangle()
    {
        // Two pixels, since both ends of the drag are rounded.
        const double tolerance = 2 * PerPixelX();
        Drag(chart.get(), Qt::LeftButton, At(20, 40), At(60, 10));
        QVERIFY2(Near(chart->ranges().x, QCPRange(20, 60), tolerance), "x");
        QVERIFY2(Near(chart->ranges().y, QCPRange(10, 40), 1), "y");
    }

    void otherDragUndoesToTheRangesBeforeTheFirstZoom()
    {
        // After two zooms a single undo must return to the very first ranges, not to those between
        // the zooms. The undo drag goes left and up, from x = 4 to x = 1, both inside the 0 to 7
        // just set.
        const AxisRanges start = chart->ranges();
        Drag(chart.get(), Qt::LeftButton, At(20, 40), At(60, 10));
        Drag(chart.get(), Qt::LeftButton, At(30, 30), At(40, 20));
        chart->setXRange(QCPRange(0, 7)); // what the program sets does not change the undo
        Drag(chart.get(), Qt::LeftButton, At(4, 30), At(1, 35));
        QCOMPARE(chart->ranges(), start);

        // The undo before this used up the remembered ranges, so the same gesture now leaves the
        // chart alone.
        Drag(chart.get(), Qt::LeftButton, At(80, 10), At(20, 40)); // nothing left to undo
        QCOMPARE(chart->ranges(), start);
    }

    void shortDragsDoNothing()
    {
        const AxisRanges start = chart->ranges();
        const QPoint from = At(50, 25);
        // A zoom needs more than DragThreshold pixels in both directions. Here one direction is
        // exactly at the threshold and the other is 100, first one way and then the other; neither
        // may zoom.
        Drag(chart.get(), Qt::LeftButton, from, from + QPoint(Chart::DragThreshold, 100));
        Drag(chart.get(), Qt::LeftButton, from, from + QPoint(100, Chart::DragThreshold));
        QCOMPARE(chart->ranges(), start);
        // One pixel beyond the threshold both ways is enough, and zooms to a tiny rectangle.
        Drag(chart.get(), Qt::LeftButton, from, from + QPoint(Chart::DragThreshold + 1, Chart::DragThreshold + 1));
        QVERIFY(chart->ranges().x.size() < 10);
    }

    void rightDragScrollsWithThePointerAndUndoBringsItBack()
    {
        const AxisRanges start = chart->ranges();
        // The pointer moves by -20 in x and +10 in y, so the ranges move the opposite way: 0 to
        // 100 becomes 20 to 120, and 0 to 50 becomes -10 to 40.
        Drag(chart.get(), Qt::RightButton, At(50, 25), At(30, 35));
        // the plot follows the pointer: what was at (50, 25) is now under it at (30, 35)
        QVERIFY(Near(chart->ranges().x, QCPRange(20, 120), 2 * PerPixelX()));
        QVERIFY(Near(chart->ranges().y, QCPRange(-10, 40), 1));
        // Left and up is the undo gesture, which takes back scrolling as well as zooms.
        Drag(chart.get(), Qt::LeftButton, At(60, 10), At(40, 30));
        QCOMPARE(chart->ranges(), start);
    }

    void rightDragFromAnAxisScrolls_data()
    {
        QTest::addColumn<QPoint>("offset"); // from the plot area's edge to the start of the drag
        QTest::newRow("time axis") << QPoint(0, 12);
        QTest::newRow("value axis") << QPoint(-12, 0);
    }
    void rightDragFromAnAxisScrolls()
    {
        QFETCH(QPoint, offset);
        const QRect area = chart->plotArea();
        // A positive y offset marks the time axis row: the drag starts 12 pixels below the middle
        // of the bottom edge. The other row starts 12 pixels left of the middle of the left edge.
        const QPoint from = (offset.y() > 0 ? QPoint(area.center().x(), area.bottom()) : QPoint(area.left(), area.center().y())) + offset;
        Drag(chart.get(), Qt::RightButton, from, from + QPoint(-40, -40));
        // Both axes must scroll whichever one the drag began on. Moving the pointer left raises
        // the x range, and moving it up lowers the y range.
        QVERIFY(chart->ranges().x.lower > 0);
        QVERIFY(chart->ranges().y.lower < 0);
    }

    void scrollingStopsWhenThePointerLeavesTheChart()
    {
        const QPoint from = At(50, 25);
        // Widget rows start at 0, so -5 lies above the chart itself.
        Drag(chart.get(), Qt::RightButton, from, QPoint(from.x(), -5), 1);
        QCOMPARE(chart->ranges().y, QCPRange(0, 50)); // left at the first move: nothing scrolled
        Drag(chart.get(), Qt::RightButton, from, QPoint(from.x(), chart->plotArea().top() - 5), 1);
        QVERIFY(chart->ranges().y.lower < 0); // above the plot area is still on the chart
    }

    void scrollingHasNoBounds()
    {
        // Both points are fixed in pixels before the first drag, so each drag covers the same
        // distance. One drag shifts the range down by 40, and four take the upper end from 50 to
        // about -110.
        const QPoint low = At(50, 5);
        const QPoint high = At(50, 45);
        for (int i = 0; i < 4; ++i)
            Drag(chart.get(), Qt::RightButton, low, high);
        QVERIFY(chart->ranges().y.upper < 0);
    }

    void dragOnTheTitleDoesNothing()
    {
        const AxisRanges start = chart->ranges();
        // Element (0, 0) of the layout holds the title. The drags end inside the plot area, so it
        // is their starting point that has to rule them out.
        const QPoint title = chart->plotLayout()->element(0, 0)->outerRect().center();
        Drag(chart.get(), Qt::LeftButton, title, At(60, 10));
        Drag(chart.get(), Qt::RightButton, title, At(60, 10));
        QCOMPARE(chart->ranges(), start);
    }

    void zoomBandIsAnOutlineOverAnUntouchedChart()
    {
        const QImage before = chart->grab().toImage();
        const QPoint from = At(20, 40);
        const QPoint to = At(60, 10);
        // Sends one event at a time, so the chart can be grabbed while the button is still held. A
        // move names no button of its own but lists the held one, and a release lists none, as Qt
        // reports them.
        const auto send = [this](QEvent::Type type, QPoint at, Qt::MouseButton b, Qt::MouseButtons held) {
            QMouseEvent event(type, QPointF(at), chart->mapToGlobal(QPointF(at)), b, held, Qt::NoModifier);
            QCoreApplication::sendEvent(chart.get(), &event);
        };
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        const QImage during = chart->grab().toImage();
        send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);

        // A QRect made from two points includes both, so the corner pixels lie on the outline
        // itself.
        const QRect band = QRect(from, to).normalized();
        QCOMPARE(during.pixelColor(band.topLeft()), QColor(Qt::black));
        QCOMPARE(during.pixelColor(band.bottomRight()), QColor(Qt::black));
        for (const QPoint inside : {band.center(), band.topLeft() + QPoint(3, 3), band.bottomRight() - QPoint(3, 3)})
            QCOMPARE(during.pixelColor(inside), before.pixelColor(inside));
    }

    void linesAndMarkersShowTheirExactColours()
    {
        // A line series joins its points and has an empty marker; the series below has a marker
        // and no line.
        const int line = chart->addSeries({Qt::red, true, {}});
        const int markers = chart->addSeries({Qt::blue, false, {QCPScatterStyle::ssTriangle, 4, {}}});
        chart->addPoint(line, 0, 25);
        chart->addPoint(line, 100, 25);
        chart->addPoint(markers, 50, 10);
        chart->replot();
        const QImage image = chart->grab().toImage();

        const QRect area = chart->plotArea();
        // The row computed from the coordinate can be one off from the row drawn, so the
        // neighbours are tried before the colours are compared.
        int row = qRound(chart->pixelOf(0, 25).y());
        for (const int near : {row - 1, row + 1})
            if (image.pixelColor(area.center().x(), near) == QColor(Qt::red))
                row = near; // the library's pixel convention
        for (int x = area.left() + 10; x < area.right() - 10; ++x) {
            QCOMPARE(image.pixelColor(x, row), QColor(Qt::red));
            // A blended edge would be pale red, with more red than green. Grey, white and black
            // pass, so a grid line beside the row does no harm.
            for (const int beside : {row - 1, row + 1}) // no pale fringe either side
                QVERIFY(image.pixelColor(x, beside).red() <= image.pixelColor(x, beside).green());
        }
        // the marker: its fill in the series colour, its outline black, nothing in between
        const QPoint centre = At(50, 10);
        // One pixel below the centre lies within the triangle's fill.
        QCOMPARE(image.pixelColor(centre + QPoint(0, 1)), QColor(Qt::blue));
        // Collects the colours of the 11 by 11 square around the marker. Once fill, outline and
        // background are taken out, antialiasing would leave several blended shades.
        QSet<QRgb> colours;
        for (int dx = -5; dx <= 5; ++dx)
            for (int dy = -5; dy <= 5; ++dy)
                colours.insert(image.pixel(centre + QPoint(dx, dy)));
        colours.remove(QColor(Qt::blue).rgb());
        colours.remove(QColor(Qt::black).rgb());
        colours.remove(image.pixel(centre + QPoint(-5, -5))); // the background
        QVERIFY2(colours.size() <= 1, "blended marker edge"); // a grid dot may lie in the square
    }

    // Every tick label differs from the others and keeps clear of its neighbours.
    static bool LabelsApart(const QCPAxis& axis, QString& why)
    {
        // QtTest runs private slots that take no parameters and return nothing, so this helper is
        // not taken for a test. The reason in why is set only when the result is false.
        const QVector<double> ticks = axis.tickVector();
        const QVector<QString> labels = axis.tickVectorLabels();
        // The set drops duplicates, so a size below the number of labels means that one is
        // repeated.
        if (labels.size() < 2 || QSet<QString>(labels.begin(), labels.end()).size() != labels.size()) {
            why = "repeated or too few: " + QStringList(labels.begin(), labels.end()).join(" | ");
            return false;
        }
        const QFontMetrics metrics(axis.tickLabelFont());
        const bool across = axis.orientation() == Qt::Horizontal;
        for (int i = 1; i < ticks.size(); ++i) {
            const double apart = std::abs(axis.coordToPixel(ticks[i]) - axis.coordToPixel(ticks[i - 1]));
            // Labels on a horizontal axis are centred on their ticks, so each reaches half its
            // width towards the other: widths of 30 and 40 need 35 pixels. On a vertical axis one
            // text height is needed.
            const double needed = across ? (metrics.horizontalAdvance(labels[i]) + metrics.horizontalAdvance(labels[i - 1])) / 2.0
                                         : metrics.height();
            if (apart < needed) {
                why = QString("overlapping: %1 and %2, %3 pixels apart, %4 needed, of %5 ticks")
                          .arg(labels[i - 1], labels[i]).arg(apart).arg(needed).arg(ticks.size());
                return false;
            }
        }
        return true;
    }

    // The charts' text, frame and ticks are drawn in the palette's text colour, so a dark
    // theme shows them light on its dark panel; a palette changed while open is followed too.
    void textAndFrameFollowThePalette()
    {
        QPalette dark = chart->palette();
        dark.setColor(QPalette::Window, QColor(0x32, 0x32, 0x32));
        dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
        chart->setPalette(dark);
        // The immediate refresh repaints before returning, so the grab does not depend on the
        // event loop.
        chart->replot(QCustomPlot::rpImmediateRefresh);
        const QImage image = chart->grab().toImage();
        // The chart has no points here, so the darkest pixel belongs to panel, text, frame or
        // grid. One grey level of leeway is left for rounding; a black still in use would bring
        // this to 0.
        int darkest = 255;
        bool textColourShows = false;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                darkest = std::min(darkest, qGray(c.rgb()));
                textColourShows = textColourShows || c == QColor(0xee, 0xee, 0xee);
            }
        QVERIFY2(darkest >= 0x32 - 1, "something is drawn darker than the dark panel");
        QVERIFY(textColourShows);
    }

    // Lines are as many device pixels wide as a pixel of the screen: on a screen of pixel ratio
    // 2 (QT_SCALE_FACTOR=2) two, not a faint one.
    void linesAreAScreenPixelWide()
    {
        const int line = chart->addSeries({Qt::red, true, {}});
        chart->addPoint(line, 0, 25);
        chart->addPoint(line, 100, 25);
        chart->replot(QCustomPlot::rpImmediateRefresh);
        const QImage image = chart->grab().toImage();
        const double ratio = chart->devicePixelRatioF();
        // Confirms that the scale factor took effect. Without this a run meant for ratio 2 could
        // pass at ratio 1 and prove nothing.
        if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
            QCOMPARE(ratio, qEnvironmentVariable("QT_SCALE_FACTOR").toDouble());
        // The grabbed image is in device pixels and pixelOf in logical ones: at ratio 2, x = 300
        // is column 600.
        const int column = qRound(chart->pixelOf(50, 25).x() * ratio);
        int red = 0;
        // Counts exact red, so a faint, blended line lowers the count and fails as well.
        for (int y = 0; y < image.height(); ++y)
            red += image.pixelColor(column, y) == QColor(Qt::red);
        QCOMPARE(red, std::max(1, qRound(ratio)));
        // the frame too
        const int frameColumn = qRound((chart->plotArea().left() + 1) * ratio);
        // Reads the frame along the row of the red line. The search ends 4 pixels right of the
        // plot's edge, short of the inset of 5 where the line begins.
        const int middle = qRound(chart->pixelOf(50, 25).y() * ratio);
        int frame = 0;
        for (int x = frameColumn - 3 * qRound(ratio); x <= frameColumn + 3 * qRound(ratio); ++x)
            frame += image.pixelColor(x, middle) == chart->palette().color(QPalette::WindowText);
        QCOMPARE(frame, std::max(1, qRound(ratio)));
    }

    // A line at a tick's value lies on the grid line of that tick, whatever the chart's height.
    void aLineAtATickValueLiesOnItsGridLine_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<double>("value");
        // Different heights put a tick at different fractions of a pixel, where separate rounding
        // of line and grid could part them by a row.
        for (const int height : {400, 401, 333})
            for (const double value : {10.0, 20.0, 30.0})
                QTest::addRow("height %d, at %g", height, value) << height << value;
    }
    void aLineAtATickValueLiesOnItsGridLine()
    {
        QFETCH(int, height);
        QFETCH(double, value);
        chart->resize(600, height);
        const int line = chart->addSeries({Qt::red, true, {}});
        chart->addPoint(line, 50, value); // the right half only: the grid shows on the left
        chart->addPoint(line, 100, value);
        chart->replot(QCustomPlot::rpImmediateRefresh);
        // Without a tick at this value there is no grid line to compare with.
        QVERIFY(chart->yAxis->tickVector().contains(value));
        const QImage image = chart->grab().toImage();
        // Finds the first row in a column with exactly this colour, or -1. The limit of 3 pixels
        // keeps other grid lines and the frame out of the search.
        const auto rowOf = [&](int x, const QColor& colour) {
            for (int y = 0; y < image.height(); ++y)
                if (image.pixelColor(x, y) == colour && std::abs(y - chart->pixelOf(0, value).y()) < 3)
                    return y;
            return -1;
        };
        const QColor grid(200, 200, 200);
        int gridRow = -1;
        for (int x = chart->plotArea().left() + 10; gridRow < 0 && x < chart->plotArea().left() + 20; ++x)
            gridRow = rowOf(x, grid); // a dotted line: one of these columns has a dot
        QVERIFY(gridRow >= 0);
        // x = 75 is on the half the red line covers, while the grid row was read near the left
        // edge, where it is uncovered.
        QCOMPARE(rowOf(qRound(chart->pixelOf(75, value).x()), QColor(Qt::red)), gridRow);
    }

    // Tick labels change width as the plot scrolls ("-10" against "0"); the plot area does not
    // move under the pointer meanwhile.
    void plotAreaStaysStillWhileScrolling()
    {
        // Taken before the first move, when the labels still run from 0 to 50.
        const QRect before = chart->plotArea();
        const QPoint from = At(50, 5);
        const auto send = [this](QEvent::Type type, QPoint at, Qt::MouseButton b, Qt::MouseButtons held) {
            QMouseEvent event(type, QPointF(at), chart->mapToGlobal(QPointF(at)), b, held, Qt::NoModifier);
            QCoreApplication::sendEvent(chart.get(), &event);
        };
        send(QEvent::MouseButtonPress, from, Qt::RightButton, Qt::RightButton);
        for (int step = 1; step <= 10; ++step) {
            // Positions are counted from the start, so ten moves of 12 pixels end 120 pixels up.
            // The replot after each one lays the chart out again, and a shift shows at the step
            // that causes it.
            send(QEvent::MouseMove, from - QPoint(0, 12 * step), Qt::NoButton, Qt::RightButton);
            chart->replot(QCustomPlot::rpImmediateRefresh);
            QCOMPARE(chart->plotArea(), before);
        }
        send(QEvent::MouseButtonRelease, from - QPoint(0, 120), Qt::RightButton, Qt::NoButton);
        QVERIFY2(chart->ranges().y.lower < -10, qPrintable(QString::number(chart->ranges().y.lower))); // labels like "-10" came
    }

    // Zooming in again and again stops where 64-bit reals can no longer tell ticks apart: the
    // range stays as it was, it never jumps out, and the labels stay distinct and apart.
    void nestedZoomsStopAtThePrecisionLimit_data()
    {
        // Neighbouring doubles lie further apart the larger they are, so the three centres reach
        // the limit at different widths.
        QTest::addColumn<double>("centre");
        QTest::newRow("near 12.66") << 12.6565;
        QTest::newRow("near zero") << 1e-3;
        QTest::newRow("far from zero") << 40.0;
    }
    void nestedZoomsStopAtThePrecisionLimit()
    {
        QFETCH(double, centre);
        chart->setXRange(QCPRange(centre - 50, centre + 50));
        chart->refresh();
        chart->replot(QCustomPlot::rpImmediateRefresh);
        double width = chart->ranges().x.size();
        // Counts zooms in a row that left the width unchanged; three end the loop.
        int stuck = 0;
        // A zoom keeps a quarter of the x range, so from 100 some 25 zooms give about 1e-13. Sixty
        // leave ample room to reach the limit.
        for (int zoom = 0; zoom < 60 && stuck < 3; ++zoom) {
            const QRect area = chart->plotArea();
            // Computed anew for every zoom, since the last one moved the centre's pixel.
            const QPoint middle(qRound(chart->pixelOf(centre, 25).x()), area.center().y());
            Drag(chart.get(), Qt::LeftButton, middle - QPoint(area.width() / 8, area.height() / 4),
                 middle + QPoint(area.width() / 8, area.height() / 4));
            chart->replot(QCustomPlot::rpImmediateRefresh);
            const double now = chart->ranges().x.size();
            QVERIFY2(now <= width, "a zoom-in widened the range");
            stuck = now == width ? stuck + 1 : 0;
            width = now;
            QString why;
            QVERIFY2(LabelsApart(*chart->xAxis, why), qPrintable(QString("zoom %1: %2").arg(zoom).arg(why)));
            QVERIFY2(LabelsApart(*chart->yAxis, why), qPrintable(QString("zoom %1: %2").arg(zoom).arg(why)));
        }
        // Tells a loop that ended at the limit from one that ran out of zooms.
        QCOMPARE(stuck, 3); // the limit was reached
        QVERIFY(Chart::Resolvable(chart->ranges().x));
    }

    // On a dark palette the data keep their hues, lighter, at least 3:1 against the panel, which
    // is the window's own colour; marker outlines take the text colour.
    void aDarkPaletteDrawsTheDataLegibly()
    {
        const QColor panel(0x35, 0x35, 0x35), text(0xee, 0xee, 0xee);
        QPalette dark = chart->palette();
        dark.setColor(QPalette::Window, panel);
        dark.setColor(QPalette::Button, QColor(0x50, 0x50, 0x50)); // a style's lighter buttons
        dark.setColor(QPalette::WindowText, text);
        chart->setPalette(dark);
        const int line = chart->addSeries({Qt::blue, true, {}});
        const int markers = chart->addSeries({QColor(0, 128, 0), false, {QCPScatterStyle::ssTriangle, 4, {}}});
        chart->addPoint(line, 0, 25);
        chart->addPoint(line, 100, 25);
        chart->addPoint(markers, 50, 10);
        chart->replot(QCustomPlot::rpImmediateRefresh);
        const QImage image = chart->grab().toImage();
        const double ratio = chart->devicePixelRatioF();
        // Takes a logical position and reads the device pixel there.
        const auto pixel = [&](QPoint at) { return image.pixelColor(QPoint(qRound(at.x() * ratio), qRound(at.y() * ratio))); };
        const auto luminance = [](const QColor& c) {
            // Turns an sRGB channel into linear light; the weighted sum below is the relative
            // luminance used for contrast ratios.
            const auto f = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * f(c.redF()) + 0.7152 * f(c.greenF()) + 0.0722 * f(c.blueF());
        };
        // Assumes the colour is lighter than the panel; a darker one gives less than 1 and fails.
        // The panel's luminance is about 0.036, so pure blue reaches only 1.4 and (0, 128, 0)
        // about 2.4. Both must be lightened to pass 3.
        const auto contrast = [&](const QColor& c) { return (luminance(c) + 0.05) / (luminance(panel) + 0.05); };
        QCOMPARE(pixel(chart->plotArea().topLeft() + QPoint(3, 3)), panel);
        const QPoint onLine = At(30, 25);
        QColor drawn;
        // Looks one row either side for the line. Blue has to exceed red by 40, which greys of
        // grid and text do not.
        for (int dy = -1; dy <= 1 && !drawn.isValid(); ++dy)
            if (const QColor c = pixel(onLine + QPoint(0, dy)); c.blue() > c.red() + 40)
                drawn = c;
        QVERIFY2(drawn.isValid(), "no blue line");
        QVERIFY2(contrast(drawn) >= 3, qPrintable(drawn.name()));
        const QColor fill = pixel(At(50, 10) + QPoint(0, 1));
        QVERIFY2(fill.green() > fill.red() + 40 && contrast(fill) >= 3, qPrintable(fill.name()));
        bool outlined = false;
        for (int dy = -6; dy <= 6; ++dy)
            outlined = outlined || pixel(At(50, 10) + QPoint(0, dy)) == text;
        QVERIFY(outlined);
    }

    // A zoom one axis cannot follow (at its precision limit) still zooms the other.
    void aZoomRefusedOnOneAxisStillZoomsTheOther()
    {
        // About 6e-10 around 40. A further zoom would keep a quarter of that, which the x axis
        // must refuse.
        const double width = 40 * 1.5e-11;
        chart->setXRange(QCPRange(40 - width / 2, 40 + width / 2));
        chart->refresh();
        chart->replot(QCustomPlot::rpImmediateRefresh);
        const AxisRanges before = chart->ranges();
        const QRect area = chart->plotArea();
        Drag(chart.get(), Qt::LeftButton, area.center() - QPoint(area.width() / 8, area.height() / 4),
             area.center() + QPoint(area.width() / 8, area.height() / 4));
        QCOMPARE(chart->ranges().x, before.x);
        // The drag spans half the height, so y should shrink from 50 to about 25. The bound of 33
        // leaves room for rounding, while x above must be exactly unchanged.
        QVERIFY(chart->ranges().y.size() < before.y.size() / 1.5);
    }

    // A range narrower than the library draws is said on the chart, in the chart's locale, and
    // never drawn as a range of negative values.
    void aRangeTooNarrowToDrawIsSaidOnTheChart()
    {
        chart->setLocale(QLocale(QLocale::German, QLocale::Germany));
        chart->setYRange(QCPRange(0, 1.5e-299));
        chart->refresh();
        chart->replot(QCustomPlot::rpImmediateRefresh);
        const QLocale german(QLocale::German, QLocale::Germany);
        QCOMPARE(chart->undrawableText(),
                 QString("y from 0 to %1 is too narrow for the chart to draw").arg(german.toString(1.5e-299, 'g', 6)));
        // Pins the decimal comma itself, since the expected text above comes from the same kind of
        // locale formatting.
        QVERIFY(chart->undrawableText().contains("1,5"));
        // The axis may start slightly below 0 to make room for the markers, but by no more than a
        // tenth of its width.
        QVERIFY(chart->yAxis->range().lower >= -chart->yAxis->range().size() / 10);
        // Still a finite double, below the maximum of about 1.8e308, so the refusal concerns
        // drawing and not overflow.
        chart->setYRange(QCPRange(0, 1.5e308));
        chart->refresh();
        chart->replot(QCustomPlot::rpImmediateRefresh);
        QCOMPARE(chart->undrawableText(),
                 QString("y from 0 to %1 is beyond what the chart can draw").arg(german.toString(1.5e308, 'g', 6)));
    }

    // The zero grid line is as wide as every other line: two device pixels at pixel ratio 2.
    void theZeroLineIsAsWideAsTheOthers()
    {
        // Puts 0 in the middle of the plot, away from the frame.
        chart->setYRange(QCPRange(-25, 25));
        chart->refresh();
        chart->replot(QCustomPlot::rpImmediateRefresh);
        const QImage image = chart->grab().toImage();
        const double ratio = chart->devicePixelRatioF();
        const int zero = qRound(chart->pixelOf(0, 0).y() * ratio);
        const QColor grid = chart->yAxis->grid()->zeroLinePen().color();
        // Across most columns: a few cross the dotted vertical grid lines.
        QMap<int, int> widths;
        // For each column, counts the rows near zero in the grid colour, and tallies how often
        // each count occurs.
        for (int x = qRound((chart->plotArea().left() + 5) * ratio); x < qRound((chart->plotArea().right() - 5) * ratio); ++x) {
            int rows = 0;
            for (int y = zero - 4 * qRound(ratio); y <= zero + 4 * qRound(ratio); ++y)
                rows += image.pixelColor(x, y) == grid;
            ++widths[rows];
        }
        // Iterators of a QMap yield the value, so this finds the most frequent count; its key is
        // the line's width in device pixels.
        const auto usual = std::max_element(widths.begin(), widths.end());
        QCOMPARE(usual.key(), std::max(1, qRound(ratio)));
    }

    // A range beyond what the library can draw is said on the chart, not replaced by another.
    void aRangeTooWideToDrawIsSaidOnTheChart()
    {
        QCOMPARE(chart->undrawableText(), QString());
        chart->setYRange(QCPRange(0, 1e308));
        chart->refresh();
        chart->replot(QCustomPlot::rpImmediateRefresh);
        QCOMPARE(chart->undrawableText(), QString("y from 0 to 1e+308 is beyond what the chart can draw"));
        // An ordinary range must clear the message again, not leave it standing.
        chart->setYRange(QCPRange(0, 10));
        chart->refresh();
        chart->replot(QCustomPlot::rpImmediateRefresh);
        QCOMPARE(chart->undrawableText(), QString());
    }

    void deepZoomKeepsTickLabelsApart_data()
    {
        QTest::addColumn<double>("lower");
        QTest::addColumn<double>("width");
        QTest::newRow("twelve zooms in") << 10.909090909 << 3e-7;
        // Doubles near 10.9 are about 1.8e-15 apart, so this range holds only some 56 of them. The
        // row after it needs long labels instead, with ten digits before the decimal point.
        QTest::newRow("near the double's precision") << 10.909090909 << 1e-13;
        QTest::newRow("far from zero") << -1.234567e9 << 1e-3;
        QTest::newRow("ordinary") << 0.0 << 25.0;
    }
    void deepZoomKeepsTickLabelsApart()
    {
        QFETCH(double, lower);
        QFETCH(double, width);
        chart->setXRange(QCPRange(lower, lower + width));
        chart->refresh();
        chart->replot(QCustomPlot::rpImmediateRefresh);
        const QVector<QString> labels = chart->xAxis->tickVectorLabels();
        QString why;
        QVERIFY2(LabelsApart(*chart->xAxis, why), qPrintable(why));
        // Applies to the row named ordinary; 25 is exact in a double, so comparing with == is
        // sound.
        if (width == 25.0)
            QCOMPARE(labels.front(), QString("0")); // no needless digits on ordinary ranges
    }
};

} // namespace torvale::ui::testing

// Supplies main with a QApplication, which widgets need. The moc output is included below because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(torvale::ui::testing::TestChart)
#include "TestChart.moc"
