#include "UiTests.h"

namespace torvale::ui::testing {

// One chart with one point series, large enough for real drags.
class TestChart : public QObject {
    Q_OBJECT

    std::unique_ptr<Chart> chart;
    int series = 0;

    QPoint At(double x, double y) const { return chart->pixelOf(x, y).toPoint(); }
    double PerPixelX() const { return chart->xAxis->range().size() / chart->axisRect()->width(); }

private slots:
    void init()
    {
        chart = std::make_unique<Chart>("Title", "x", "y", AxisRanges{QCPRange(0, 100), QCPRange(0, 50)});
        series = chart->addSeries({Qt::red, false, {QCPScatterStyle::ssTriangle, 4, {}}});
        chart->resize(600, 400);
        chart->show();
        QVERIFY(QTest::qWaitForWindowExposed(chart.get()));
        chart->replot();
    }
    void cleanup() { chart.reset(); }

    void pointsStayInXOrderWithEqualXAfterEarlierOnes()
    {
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
        QVERIFY(std::abs(chart->pixelOf(0, 0).x() - (area.left() + 5)) <= 1);
        QVERIFY(std::abs(chart->pixelOf(100, 0).x() - (area.right() - 5)) <= 1);
        QVERIFY(std::abs(chart->pixelOf(0, 50).y() - (area.top() + 5)) <= 1);
        QVERIFY(std::abs(chart->pixelOf(0, 0).y() - (area.bottom() - 5)) <= 1);
    }

    void dragRightAndDownZoomsToTheRectangle()
    {
        const double tolerance = 2 * PerPixelX();
        Drag(chart.get(), Qt::LeftButton, At(20, 40), At(60, 10));
        QVERIFY2(Near(chart->ranges().x, QCPRange(20, 60), tolerance), "x");
        QVERIFY2(Near(chart->ranges().y, QCPRange(10, 40), 1), "y");
    }

    void otherDragUndoesToTheRangesBeforeTheFirstZoom()
    {
        const AxisRanges start = chart->ranges();
        Drag(chart.get(), Qt::LeftButton, At(20, 40), At(60, 10));
        Drag(chart.get(), Qt::LeftButton, At(30, 30), At(40, 20));
        chart->setXRange(QCPRange(0, 7)); // what the program sets does not change the undo
        Drag(chart.get(), Qt::LeftButton, At(4, 30), At(1, 35));
        QCOMPARE(chart->ranges(), start);

        Drag(chart.get(), Qt::LeftButton, At(80, 10), At(20, 40)); // nothing left to undo
        QCOMPARE(chart->ranges(), start);
    }

    void shortDragsDoNothing()
    {
        const AxisRanges start = chart->ranges();
        const QPoint from = At(50, 25);
        Drag(chart.get(), Qt::LeftButton, from, from + QPoint(Chart::DragThreshold, 100));
        Drag(chart.get(), Qt::LeftButton, from, from + QPoint(100, Chart::DragThreshold));
        QCOMPARE(chart->ranges(), start);
        Drag(chart.get(), Qt::LeftButton, from, from + QPoint(Chart::DragThreshold + 1, Chart::DragThreshold + 1));
        QVERIFY(chart->ranges().x.size() < 10);
    }

    void rightDragScrollsWithThePointerAndUndoBringsItBack()
    {
        const AxisRanges start = chart->ranges();
        Drag(chart.get(), Qt::RightButton, At(50, 25), At(30, 35));
        // the plot follows the pointer: what was at (50, 25) is now under it at (30, 35)
        QVERIFY(Near(chart->ranges().x, QCPRange(20, 120), 2 * PerPixelX()));
        QVERIFY(Near(chart->ranges().y, QCPRange(-10, 40), 1));
        Drag(chart.get(), Qt::LeftButton, At(60, 10), At(40, 30));
        QCOMPARE(chart->ranges(), start);
    }

    void scrollingStopsWhenThePointerLeavesThePlotArea()
    {
        const QPoint from = At(50, 25);
        const QPoint outside(from.x(), chart->plotArea().top() - 30);
        Drag(chart.get(), Qt::RightButton, from, outside, 1);
        QCOMPARE(chart->ranges().y, QCPRange(0, 50)); // left at the first move: nothing scrolled
        Drag(chart.get(), Qt::RightButton, from, At(50, 20), 1);
        QVERIFY(chart->ranges().y.lower > 0);
    }

    void scrollingHasNoBounds()
    {
        const QPoint low = At(50, 5);
        const QPoint high = At(50, 45);
        for (int i = 0; i < 4; ++i)
            Drag(chart.get(), Qt::RightButton, low, high);
        QVERIFY(chart->ranges().y.upper < 0);
    }

    void dragOnTheTitleDoesNothing()
    {
        const AxisRanges start = chart->ranges();
        const QPoint title = chart->plotLayout()->element(0, 0)->outerRect().center();
        Drag(chart.get(), Qt::LeftButton, title, At(60, 10));
        QCOMPARE(chart->ranges(), start);
    }
};

} // namespace torvale::ui::testing

QTEST_MAIN(torvale::ui::testing::TestChart)
#include "TestChart.moc"
