// The parameter-recovery study of torvale-fit: parameter sets drawn over a fixed range, a data
// set simulated from each (10 series of 100 reactions), each fitted back; per parameter the
// correlation of true and recovered values, the bias and the root mean square error; then A and
// a1/a0 apart for the sets where the data decide A and where they do not, with how often the
// range the fit reports as fitting as well holds the true value.
// Usage: recovery_study [sets (50)] [plot.png]
#include "Fit.h"
#include "PlotFile.h"
#include "SimulateLike.h"
#include "Study.h"

#include <qcustomplot.h>

#include <algorithm>
#include <atomic>
#include <numeric>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using torvale::ModelParameters;


// The name serves as both table row and plot axis label. The function reads the quantity from a
// parameter set, so the same code measures the truth and the estimate. A plain function pointer is
// enough because the lambdas below capture nothing.
struct Quantity {
    const char* name;
    double (*of)(const ModelParameters&);
};

// The order matters: Plot draws the first three entries, and both Plot and main take entry 1 as A
// and entry 2 as a1/a0 by index. The stationary mean, for A = 5, a1 = 1 and a0 = 0.5, is 5 * (1 +
// 2) = 15.
const Quantity Quantities[] = {
    {"stationary mean", [](const ModelParameters& p) { return p.A * (1 + p.a1 / p.a0); }},
    {"A", [](const ModelParameters& p) { return p.A; }},
    {"a1/a0", [](const ModelParameters& p) { return p.a1 / p.a0; }},
    {"a1/M", [](const ModelParameters& p) { return p.a1 / p.M; }},
    {"a0/M", [](const ModelParameters& p) { return p.a0 / p.M; }},
    {"c1", [](const ModelParameters& p) { return p.c1; }},
    {"c0/M", [](const ModelParameters& p) { return p.c0 / p.M; }},
    {"y0/M", [](const ModelParameters& p) { return p.y0 / p.M; }},
};


using torvale::fit::FitResult;

// Whether A was left to the data's shape: no reactions tie at the fastest.
bool Undecided(const FitResult& fit)
{
    return !fit.pinnedA;
}

// Draws one panel per quantity, true value across and recovered value up. truths and fits must run
// in parallel, since both are read with the same index.
void Plot(const std::vector<ModelParameters>& truths, const std::vector<FitResult>& fits, const std::string& file)
{
    // QCustomPlot is a widget and needs an application to exist first; declared before the plot,
    // this local also outlives it.
    const auto application = torvale::plotfile::OffscreenApplication("recovery_study");
    QCustomPlot plot;
    // Drops the axis rectangle that QCustomPlot starts with, so that the three panels can fill the
    // row from column 0.
    plot.plotLayout()->clear();
    for (int q = 0; q < 3; ++q) {
        auto* rect = new QCPAxisRect(&plot);
        plot.plotLayout()->addElement(0, q, rect);
        rect->axis(QCPAxis::atBottom)->setLabel(QStringLiteral("true %1").arg(Quantities[q].name));
        rect->axis(QCPAxis::atLeft)->setLabel(QStringLiteral("recovered %1").arg(Quantities[q].name));
        // Sets whose fastest reactions tie at A in blue; the others in orange, with the range that
        // fits as well. In the order of the true value, since the graph keeps its points in that order.
        std::vector<std::size_t> order(truths.size());
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(),
                  [&](std::size_t i, std::size_t j) { return Quantities[q].of(truths[i]) < Quantities[q].of(truths[j]); });
        QVector<double> x[2], y[2], below, above;
        for (const std::size_t i : order) {
            // Group 0 has ties and group 1 has none; the same index picks the points, the colours
            // and the graph.
            const int group = Undecided(fits[i]) ? 1 : 0;
            x[group] << Quantities[q].of(truths[i]);
            y[group] << Quantities[q].of(fits[i].estimate);
            if (group == 1) {
                // The stationary mean gets an interval of no width, which only keeps the vectors
                // as long as y[1]; no bars are drawn for it.
                const auto range = q == 1 ? torvale::fit::AlikeRange(fits[i])[0]
                                 : q == 2 ? torvale::fit::AlikeRatioRange(fits[i])
                                          : torvale::fit::Interval{y[1].back(), y[1].back()};
                // Error bars take distances from the point, not end values: an estimate of 5 with
                // a range of 4 to 7 gives 1 below and 2 above. They are matched to the points by
                // position, so both are appended together with y[1].
                below << y[1].back() - range.low;
                above << range.high - y[1].back();
            }
        }
        const QColor edges[2] = {QColor(40, 60, 140), QColor(190, 90, 0)};
        const QColor fills[2] = {QColor(120, 150, 220), QColor(250, 170, 80)};
        // After the loop this holds the graph of group 1, to which the error bars are attached.
        QCPGraph* points = nullptr;
        for (int group = 0; group < 2; ++group) {
            points = plot.addGraph(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
            points->setLineStyle(QCPGraph::lsNone);
            points->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, QPen(edges[group]), fills[group], 6));
            points->setData(x[group], y[group]);
            // The first group sets the axes to its own data; the second may only enlarge them, or
            // the first group's points could fall outside.
            points->rescaleAxes(group == 1);
        }
        if (q > 0) {
            auto* bars = new QCPErrorBars(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
            bars->setDataPlottable(points);
            bars->setData(below, above);
            bars->setPen(QPen(edges[1]));
            bars->rescaleAxes(true);
        }
        // Both axes get the union of their two ranges, so that equal values lie on the panel's
        // diagonal. Bars count too, as they have already enlarged the axes.
        const QCPRange range(std::min(rect->axis(QCPAxis::atBottom)->range().lower, rect->axis(QCPAxis::atLeft)->range().lower),
                             std::max(rect->axis(QCPAxis::atBottom)->range().upper, rect->axis(QCPAxis::atLeft)->range().upper));
        for (QCPAxis* axis : {rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft)}) {
            axis->setRange(range);
            // Adds a margin about the centre: 2 to 8 becomes 1.76 to 8.24.
            axis->scaleRange(1.08);
        }
        QCPGraph* diagonal = plot.addGraph(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
        diagonal->setPen(QPen(QColor(220, 0, 0), 1, Qt::DashLine));
        diagonal->setData({range.lower, range.upper}, {range.lower, range.upper});
    }
    const std::string error = torvale::plotfile::Save(plot, file, 1050, 360);
    if (!error.empty())
        std::fprintf(stderr, "recovery_study: %s\n", error.c_str());
}

} // namespace

int main(int argc, char* argv[])
{
    // Text that is not a number reads as 0 and is raised to 2, the fewest points a correlation can
    // be taken over.
    const int sets = argc > 1 ? std::max(2, std::atoi(argv[1])) : 50;
    // The range: M held at 10, the rest drawn independently.
    torvale::study::Draw draw(20261215);
    std::vector<ModelParameters> truths;
    // The draws share one generator, so adding, removing or reordering them changes the parameter
    // sets and with them every figure of the study.
    for (int i = 0; i < sets; ++i) {
        ModelParameters p;
        p.M = 10;
        p.A = draw.Uniform(2, 8);
        p.a1 = draw.LogUniform(0.3, 3);
        p.a0 = draw.LogUniform(0.3, 3);
        p.c1 = draw.LogUniform(0.2, 2);
        p.c0 = draw.LogUniform(0.2, 2);
        p.y0 = draw.Uniform(0, 10);
        truths.push_back(p);
    }

    // Sized before the parallel loop: each job writes only its own element, so no lock is needed.
    std::vector<FitResult> fits(truths.size());
    std::vector<double> excess(truths.size()); // distance at the true parameters above the estimate's
    // Seeds depend on the set's index alone, so it does not matter which core takes a set or when.
    torvale::study::OnEveryCore(truths.size(), [&](std::size_t i) {
        const auto data = torvale::fit::SimulateLike(truths[i], std::vector<std::size_t>(10, 100),
                                                     static_cast<std::uint32_t>(1000 + i), 1'000'000);
        torvale::fit::FitSettings settings;
        // Differs from the seed of the data (1 against 1000 for set 0), so the fit does not
        // simulate with the number that made its data.
        settings.seed = static_cast<std::uint32_t>(i + 1);
        fits[i] = torvale::fit::FitParticipant({"p", *data}, settings);
        // The truth, compared as the fit compares its candidates.
        std::vector<std::size_t> lengths(static_cast<std::size_t>(settings.replicates) * data->size(), 100);
        // Simulates as many copies of the data's layout as the fit's settings ask for, 10 series
        // of 100 each, with the fit's seed and pass limit.
        const auto atTruth = torvale::fit::SimulateLike(truths[i], lengths, settings.seed, settings.maxPasses);
        const auto observed = torvale::fit::Describe(*data);
        // Negative where the truth scores better than the estimate. A truth that could not be
        // simulated counts as infinitely far.
        excess[i] = atTruth ? torvale::fit::Distance(observed, torvale::fit::DescribeReplicates(*atTruth, data->size()),
                                                     1000, data->size())
                                - fits[i].distance
                            : std::numeric_limits<double>::infinity();
    });

    std::printf("%d parameter sets: A ~ U(2, 8), a1, a0 ~ logU(0.3, 3), c1, c0 ~ logU(0.2, 2), y0 ~ U(0, M), M = 10\n",
                sets);
    std::printf("| quantity | r (true, recovered) | bias | RMSE |\n|---|---|---|---|\n");
    // Prints one table line over the sets whose index passes the filter.
    const auto row = [&](const char* label, const Quantity& q, auto&& include) {
        std::vector<double> x, y;
        for (std::size_t i = 0; i < truths.size(); ++i)
            if (include(i)) {
                x.push_back(q.of(truths[i]));
                y.push_back(q.of(fits[i].estimate));
            }
        // Each error is divided by n as it is added, so the sums end as means. Errors of 3 and 1
        // give a bias of 2 and a root mean square error of sqrt(5), about 2.24. With no set
        // included, both stay 0.
        double bias = 0, squares = 0;
        const auto n = static_cast<double>(x.size());
        for (std::size_t i = 0; i < x.size(); ++i) {
            bias += (y[i] - x[i]) / n;
            squares += (y[i] - x[i]) * (y[i] - x[i]) / n;
        }
        std::printf("| %s%s | %.3f | %+.3g | %.3g |\n", q.name, label, torvale::study::Correlation(x, y), bias, std::sqrt(squares));
    };
    for (const Quantity& q : Quantities)
        row("", q, [](std::size_t) { return true; });

    std::size_t undecided = 0, heldA = 0, heldRatio = 0;
    for (std::size_t i = 0; i < truths.size(); ++i)
        if (Undecided(fits[i])) {
            ++undecided;
            const auto a = torvale::fit::AlikeRange(fits[i])[0];
            const auto ratio = torvale::fit::AlikeRatioRange(fits[i]);
            // The comparison adds 1 or 0, and a true value exactly on an end of the range counts
            // as held.
            heldA += a.low <= truths[i].A && truths[i].A <= a.high;
            const double trueRatio = truths[i].a1 / truths[i].a0;
            heldRatio += ratio.low <= trueRatio && trueRatio <= ratio.high;
        }
    std::printf("\n%zu sets where several reactions tie at the fastest, %zu where none do:\n",
                truths.size() - undecided, undecided);
    std::printf("| quantity | r (true, recovered) | bias | RMSE |\n|---|---|---|---|\n");
    for (const Quantity* q : {&Quantities[1], &Quantities[2]}) {
        // The two filters are complements, so each set enters exactly one of the two rows.
        row(", ties", *q, [&](std::size_t i) { return !Undecided(fits[i]); });
        row(", no ties", *q, [&](std::size_t i) { return Undecided(fits[i]); });
    }
    std::printf("\nWithout ties, the range of the fits as good as the estimate holds the true A in %zu of %zu "
                "sets, the true a1/a0 in %zu.\n",
                heldA, undecided, heldRatio);
    std::vector<double> sorted = excess;
    // Infinite distances sort to the end, so they bear on the upper quantiles before the median.
    std::sort(sorted.begin(), sorted.end());
    std::printf("\nDistance at the true parameters above the estimate's: median %.3g, 80 %% %.3g, 90 %% %.3g, "
                "95 %% %.3g (the fit takes points within %.3g of its best as fitting as well).\n",
                torvale::fit::Quantile(sorted, 0.5), torvale::fit::Quantile(sorted, 0.8),
                torvale::fit::Quantile(sorted, 0.9), torvale::fit::Quantile(sorted, 0.95), torvale::fit::AlikeDistance);
    if (argc > 2)
        Plot(truths, fits, argv[2]);
    return 0;
}
