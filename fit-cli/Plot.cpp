/*
 * Draws the fits of several participants into one image, one block of rows under another. PlotFits
 * sets up an offscreen application and an empty plot, walks the participants, and gives each a
 * title, a row with distribution and trend, and further rows where a check or profiles exist; it
 * returns what plotfile::Save returns. The helpers before it either reduce series to numbers to
 * draw or fill one panel of a row that PlotFits has already placed. Observed data are drawn in
 * blue, fitted values and limits in red, and the profile curves share the blue.
 */
#include "Plot.h"

#include "PlotFile.h"

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

namespace torvale::fitcli {
namespace {

const QColor Observed(40, 60, 140);
const QColor ObservedFill(120, 150, 220);
const QColor Fitted(220, 0, 0);

// Joins the series in their order without sorting, which is why AddQuantiles sorts copies of its
// own.
std::vector<double> All(const std::vector<std::vector<double>>& series)
{
    std::vector<double> all;
    for (const auto& s : series)
        all.insert(all.end(), s.begin(), s.end());
    return all;
}

// Share of the reactions per unit of time in each bin.
QVector<double> Density(const std::vector<double>& times, double from, double width, int bins)
{
    QVector<double> density(bins, 0.0);
    // With from 2, width 0.5 and 40 bins, a time of 3.2 gives 2.4 and counts in bin 2. The
    // greatest time, 22, gives 40, one past the end, and the clamp moves it into bin 39.
    for (const double t : times)
        density[std::clamp(static_cast<int>((t - from) / width), 0, bins - 1)] += 1;
    // Dividing by the number of times and by the width makes the areas of the bins add up to 1: 10
    // of 200 times in a bin 0.5 wide give 0.1. The lower limit of 1 keeps an empty list at density
    // 0 instead of 0 / 0.
    for (double& d : density)
        d /= static_cast<double>(std::max<std::size_t>(1, times.size())) * width;
    return density;
}

// Mean reaction time of the n-th reaction over the series that have one.
void MeanByReaction(const std::vector<std::vector<double>>& series, QVector<double>& x, QVector<double>& y)
{
    std::size_t longest = 0;
    for (const auto& s : series)
        longest = std::max(longest, s.size());
    // Series of 3 and 5 reactions give five points, the last two from the longer series alone.
    // Since r stays below the longest length, at least one series has the reaction and n cannot be
    // 0 in the division.
    for (std::size_t r = 0; r < longest; ++r) {
        double sum = 0;
        int n = 0;
        for (const auto& s : series)
            if (r < s.size()) {
                sum += s[r];
                ++n;
            }
        x << static_cast<double>(r + 1);
        y << sum / n;
    }
}

// Places a labelled axis rect in row 0 of the given grid, which takes ownership of it. The grid
// should already be in the plot's layout, as it is for the rows PlotFits builds.
QCPAxisRect* AddRect(QCustomPlot& plot, QCPLayoutGrid* row, int column, const QString& x, const QString& y)
{
    auto* rect = new QCPAxisRect(&plot);
    row->addElement(0, column, rect);
    rect->axis(QCPAxis::atBottom)->setLabel(x);
    rect->axis(QCPAxis::atLeft)->setLabel(y);
    return rect;
}

// A profile needs two points to make a line. This asks about all intervals at once, to decide on
// the row; PlotFits then tests each panel's own curve before drawing it.
bool HasProfiles(const std::optional<fit::LikelihoodEstimate>& likelihood)
{
    return likelihood && std::any_of(likelihood->intervals.begin(), likelihood->intervals.end(),
                                     [](const fit::ProfileInterval& i) { return i.curve.size() > 1; });
}

// Twice the drop of the log-likelihood along one profile, against a quantity of its points.
void AddProfile(QCustomPlot& plot, QCPLayoutGrid* row, int column, const fit::LikelihoodEstimate& likelihood,
                fit::Quantity along, fit::Quantity shown, const QString& label)
{
    QCPAxisRect* rect = AddRect(plot, row, column, label, QStringLiteral("2 × drop of log-likelihood"));
    QVector<double> x, y;
    // along chooses the profile and shown the quantity read off its points, so one profile can be
    // drawn against a parameter other than the one it was made over.
    for (const auto& point : likelihood.intervals[static_cast<std::size_t>(along)].curve) {
        x << fit::QuantityOf(point.parameters, shown);
        // A maximum of -500 and a point at -501.5 give 3. The maximum itself is at 0, and a point
        // above the reported maximum would come out negative.
        y << 2 * (likelihood.logLikelihood - point.logLikelihood);
    }
    QCPGraph* curve = plot.addGraph(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
    curve->setPen(QPen(Observed, 2));
    curve->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, 5));
    curve->setData(x, y); // in the order of the profile, which a1/a0 follows backwards
    curve->rescaleAxes();
    QCPAxis* bottom = rect->axis(QCPAxis::atBottom);
    bottom->scaleRange(1.1);
    bottom->ticker()->setTickCount(3); // few labels, so that long ones stay apart in a narrow panel
    // The threshold takes its ends from the bottom axis, so it has to follow the rescaling and
    // widening above; points below the line belong to the interval.
    QCPGraph* threshold = plot.addGraph(bottom, rect->axis(QCPAxis::atLeft));
    threshold->setPen(QPen(Fitted, 1, Qt::DashLine));
    threshold->setData({bottom->range().lower, bottom->range().upper}, {2 * fit::IntervalDrop, 2 * fit::IntervalDrop});
    // Zero stays in view and the axis reaches at least 8, so a nearly flat profile is not
    // stretched until it looks steep. A curve that rises to 20 gets an axis up to 21.
    rect->axis(QCPAxis::atLeft)->setRange(std::min(0.0, rect->axis(QCPAxis::atLeft)->range().lower),
                                          std::max(8.0, rect->axis(QCPAxis::atLeft)->range().upper * 1.05));
}

// The autocorrelations at lags 1 to 10, observed, against the band the simulated copies keep
// within.
void AddAutocorrelations(QCustomPlot& plot, QCPLayoutGrid* row, int column, const fit::SimulationCheck& check)
{
    QCPAxisRect* rect = AddRect(plot, row, column, QStringLiteral("Lag within series"), QStringLiteral("Autocorrelation"));
    QVector<double> lag, observed, low, high;
    for (const fit::FeatureCheck& f : check.features)
        if (f.name.starts_with("acf_")) {
            // The lag is what follows the four characters of the prefix: "acf_3" gives 3. It has
            // to be a number, since std::stod throws on other text.
            lag << std::stod(std::string(f.name.substr(4)));
            observed << f.observed;
            low << f.low;
            high << f.high;
        }
    QCPGraph* lower = plot.addGraph(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
    QCPGraph* upper = plot.addGraph(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
    for (QCPGraph* edge : {lower, upper})
        edge->setPen(QPen(Fitted, 1));
    // The flag true tells QCustomPlot that the keys are sorted already, so the check must list its
    // lags in ascending order.
    lower->setData(lag, low, true);
    upper->setData(lag, high, true);
    QColor band = Fitted;
    band.setAlpha(40);
    upper->setBrush(band);
    // Without the channel partner the brush would fill from the upper edge to the zero line
    // instead of down to the lower edge.
    upper->setChannelFillGraph(lower);
    QCPGraph* seen = plot.addGraph(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
    seen->setPen(QPen(Observed, 2));
    seen->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, 5));
    seen->setData(lag, observed, true);
    // The first call sets the axes from the lower edge; the next two may only enlarge them, so the
    // band and the observed line all stay in view.
    lower->rescaleAxes();
    upper->rescaleAxes(true);
    seen->rescaleAxes(true);
    for (QCPAxis* axis : {rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft)})
        axis->scaleRange(1.1);
}

// The observed times' quantiles against the fitted ones at the same levels, and the line on
// which they would agree.
void AddQuantiles(QCustomPlot& plot, QCPLayoutGrid* row, int column, std::vector<double> observed,
                  std::vector<double> fitted)
{
    QCPAxisRect* rect = AddRect(plot, row, column, QStringLiteral("Fitted quantile"), QStringLiteral("Observed quantile"));
    std::sort(observed.begin(), observed.end());
    std::sort(fitted.begin(), fitted.end());
    QVector<double> x, y;
    // At most 200 points are drawn, however long the data. The levels sit in the middle of equal
    // steps: four points use 0.125, 0.375, 0.625 and 0.875, which keeps clear of the extremes at 0
    // and 1.
    const std::size_t points = std::min<std::size_t>(observed.size(), 200);
    for (std::size_t i = 0; i < points && !fitted.empty(); ++i) {
        const double level = (static_cast<double>(i) + 0.5) / static_cast<double>(points);
        x << fit::Quantile(fitted, level);
        y << fit::Quantile(observed, level);
    }
    QCPGraph* seen = plot.addGraph(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
    seen->setLineStyle(QCPGraph::lsNone);
    seen->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, QPen(Observed, 1), ObservedFill, 5));
    // Quantiles at rising levels of sorted times cannot fall, so x is already in order as the flag
    // claims.
    seen->setData(x, y, true);
    seen->rescaleAxes();
    QCPAxis* bottom = rect->axis(QCPAxis::atBottom);
    QCPAxis* left = rect->axis(QCPAxis::atLeft);
    // Both axes get one common range, so that agreement shows as the diagonal of the panel.
    const double from = std::min(bottom->range().lower, left->range().lower);
    const double to = std::max(bottom->range().upper, left->range().upper);
    bottom->setRange(from, to);
    left->setRange(from, to);
    for (QCPAxis* axis : {bottom, left})
        axis->scaleRange(1.05);
    QCPGraph* same = plot.addGraph(bottom, left);
    same->setPen(QPen(Fitted, 1.5));
    same->setData({from, to}, {from, to});
}

} // namespace

// fittedSeries needs an entry for each participant, possibly an empty one, and each participant at
// least one observed time, since the range starts from the least and greatest. likelihoods and
// checks may be shorter than participants or hold gaps; their rows are then left out.
std::string PlotFits(const std::vector<fit::Participant>& participants,
                     const std::vector<std::vector<std::vector<double>>>& fittedSeries,
                     const std::vector<std::optional<fit::LikelihoodEstimate>>& likelihoods,
                     const std::vector<std::optional<fit::SimulationCheck>>& checks, const std::string& file)
{
    // QCustomPlot is a widget and needs a living application, so this is declared before the plot
    // and destroyed after it.
    const auto application = plotfile::OffscreenApplication("torvale-fit");
    QCustomPlot plot;
    // A new plot comes with an axis rect in its first cell, where the first title has to go.
    plot.plotLayout()->clear();
    const QFont titleFont(plot.font().family(), 11, QFont::Bold);
    int top = 0;
    int height = 0;
    // top is the layout row of the title. Each extra row adds one: with both a check and profiles
    // the title is in row 0, the charts in 1, the check in 2, the profiles in 3, and the next
    // title in 4.
    for (std::size_t p = 0; p < participants.size(); ++p, top += 2) {
        plot.plotLayout()->addElement(
            top, 0, new QCPTextElement(&plot, QStringLiteral("Participant %1: observed (blue) and fitted (red)")
                                                  .arg(QString::fromStdString(participants[p].Label())),
                                       titleFont));
        auto* row = new QCPLayoutGrid;
        plot.plotLayout()->addElement(top + 1, 0, row);

        // The distributions, on bins over both.
        const std::vector<double> observed = All(participants[p].series);
        const std::vector<double> fitted = All(fittedSeries[p]);
        const auto [oLow, oHigh] = std::minmax_element(observed.begin(), observed.end());
        double from = *oLow, to = *oHigh;
        if (!fitted.empty()) {
            const auto [fLow, fHigh] = std::minmax_element(fitted.begin(), fitted.end());
            from = std::min(from, *fLow);
            to = std::max(to, *fHigh);
        }
        const int bins = 40;
        // Where all times are equal the width would be 0 and Density would divide by it; a width
        // of 1 puts them all in the first bin.
        const double width = to > from ? (to - from) / bins : 1.0;
        QVector<double> centres(bins);
        for (int i = 0; i < bins; ++i)
            centres[i] = from + (i + 0.5) * width;
        QCPAxisRect* distribution = AddRect(plot, row, 0, QStringLiteral("Reaction time"), QStringLiteral("Density"));
        auto* bars = new QCPBars(distribution->axis(QCPAxis::atBottom), distribution->axis(QCPAxis::atLeft));
        bars->setWidth(width);
        bars->setPen(QPen(Observed));
        bars->setBrush(ObservedFill);
        bars->setData(centres, Density(observed, from, width, bins), true);
        QCPGraph* line = plot.addGraph(distribution->axis(QCPAxis::atBottom), distribution->axis(QCPAxis::atLeft));
        line->setPen(QPen(Fitted, 2));
        // Steps centred on the keys change halfway between bin centres, at the bin edges, so the
        // red outline lines up with the blue bars.
        line->setLineStyle(QCPGraph::lsStepCenter);
        line->setData(centres, Density(fitted, from, width, bins), true);
        // The key range is set first because the two value rescalings below look only at what lies
        // inside it.
        distribution->axis(QCPAxis::atBottom)->setRange(from - width, to + width);
        bars->rescaleValueAxis(false, true);
        line->rescaleValueAxis(true, true);
        distribution->axis(QCPAxis::atLeft)->setRangeUpper(distribution->axis(QCPAxis::atLeft)->range().upper * 1.05);

        // The mean by reaction number: the trend from y0.
        QCPAxisRect* trend = AddRect(plot, row, 1, QStringLiteral("Reaction number"), QStringLiteral("Mean reaction time"));
        QVector<double> x, y, fx, fy;
        MeanByReaction(participants[p].series, x, y);
        MeanByReaction(fittedSeries[p], fx, fy);
        QCPGraph* seen = plot.addGraph(trend->axis(QCPAxis::atBottom), trend->axis(QCPAxis::atLeft));
        seen->setPen(QPen(Observed, 1));
        seen->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, 4));
        seen->setData(x, y, true);
        QCPGraph* model = plot.addGraph(trend->axis(QCPAxis::atBottom), trend->axis(QCPAxis::atLeft));
        model->setPen(QPen(Fitted, 2));
        model->setData(fx, fy, true);
        seen->rescaleAxes();
        model->rescaleAxes(true);
        for (QCPAxis* axis : {trend->axis(QCPAxis::atBottom), trend->axis(QCPAxis::atLeft)})
            axis->scaleRange(1.08); // markers at the ends show whole
        height += 340;

        if (p < checks.size() && checks[p]) {
            auto* checked = new QCPLayoutGrid;
            plot.plotLayout()->addElement(top + 2, 0, checked);
            ++top;
            height += 300;
            AddAutocorrelations(plot, checked, 0, *checks[p]);
            AddQuantiles(plot, checked, 1, observed, fitted);
        }

        if (p < likelihoods.size() && HasProfiles(likelihoods[p])) {
            auto* profiles = new QCPLayoutGrid;
            plot.plotLayout()->addElement(top + 2, 0, profiles);
            ++top;
            height += 300;
            const fit::LikelihoodEstimate& l = *likelihoods[p];
            // Advances only when a panel is drawn, so a skipped profile leaves no empty column.
            int column = 0;
            for (const auto& panel : fit::ProfilePanels)
                if (l.intervals[static_cast<std::size_t>(panel.along)].curve.size() > 1)
                    AddProfile(plot, profiles, column++, l, panel.along, panel.shown, QString::fromUtf8(panel.label));
        }
    }
    return plotfile::Save(plot, file, 1000, height);
}

} // namespace torvale::fitcli
