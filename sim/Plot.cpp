/*
 * Draws the distribution held in a QuantileSketch as a bar chart and saves it as an image. The
 * count sets the number of bars, the sketch's buckets are added up into them, and the axis ranges
 * then follow from the bars and the stationary mean. The two mean lines come last because
 * MarkValue reads the y range to know how tall to be.
 */
#include "Plot.h"

#include "PlotFile.h"

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

namespace torvale::sim {
namespace {

// Rice's rule, kept to a readable number of bars.
int BinCount(std::size_t n)
{
    // For 200 values the cube root is 5.85, doubled 11.7, so 12 bars; for large n the cap of 100
    // holds.
    return std::clamp(static_cast<int>(std::ceil(2 * std::cbrt(static_cast<double>(n)))), 10, 100);
}

void MarkValue(QCustomPlot& plot, double x, const QColor& colour, Qt::PenStyle style, const QString& name)
{
    QCPGraph* line = plot.addGraph();
    line->setName(name);
    line->setPen(QPen(colour, 2, style));
    const QCPRange y = plot.yAxis->range();
    line->setData({x, x}, {y.lower, y.upper});
}

} // namespace

std::string PlotHistogram(const QuantileSketch& times, double stationaryMean, double sampleMean,
                          const std::string& file)
{
    const auto application = plotfile::OffscreenApplication("torvale-sim");

    const int bins = BinCount(static_cast<std::size_t>(times.Count()));
    const double from = times.Minimum();
    // Equal times would give a width of 0 and a division by zero below, so the bars are then 1
    // wide.
    const double width = times.Maximum() > from ? (times.Maximum() - from) / bins : 1.0;
    QVector<double> centres(bins), counts(bins, 0.0);
    for (int i = 0; i < bins; ++i)
        centres[i] = from + (i + 0.5) * width;
    // The sketch's buckets are far narrower than a bar: each falls in the bar of its midpoint.
    times.ForEachBucket([&](double t, std::int64_t n) {
        // The maximum gives the index bins, one past the end; the clamp puts it in the last bar.
        counts[std::clamp(static_cast<int>((t - from) / width), 0, bins - 1)] += static_cast<double>(n);
    });

    QCustomPlot plot;
    // Moves the axis rect down a row and leaves row 0 free for the title.
    plot.plotLayout()->insertRow(0);
    plot.plotLayout()->addElement(
        0, 0, new QCPTextElement(&plot, QStringLiteral("Reaction times (n = %1)").arg(times.Count()),
                                 QFont(plot.font().family(), 11, QFont::Bold)));
    auto* bars = new QCPBars(plot.xAxis, plot.yAxis);
    bars->setName(QStringLiteral("reactions"));
    bars->setWidth(width);
    bars->setPen(QPen(QColor(40, 60, 140)));
    bars->setBrush(QColor(120, 150, 220));
    bars->setData(centres, counts, true);
    plot.xAxis->setLabel(QStringLiteral("Reaction time"));
    plot.yAxis->setLabel(QStringLiteral("Reactions"));
    // The stationary mean may lie outside the sampled times, so the axis is stretched to keep its
    // line in view.
    const double left = std::min(from, stationaryMean);
    const double right = std::max(from + bins * width, stationaryMean);
    const double margin = (right - left) * 0.03;
    plot.xAxis->setRange(left - margin, right + margin);
    plot.yAxis->setRange(0, *std::max_element(counts.begin(), counts.end()) * 1.08);
    MarkValue(plot, stationaryMean, QColor(220, 0, 0), Qt::SolidLine,
              QStringLiteral("stationary mean %1").arg(stationaryMean, 0, 'g', 6));
    MarkValue(plot, sampleMean, QColor(0, 0, 0), Qt::DashLine,
              QStringLiteral("sample mean %1").arg(sampleMean, 0, 'g', 6));
    plot.legend->setVisible(true);
    plot.axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignRight);

    return plotfile::Save(plot, file, 800, 500);
}

} // namespace torvale::sim
