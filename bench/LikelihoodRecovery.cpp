// The recovery study of both methods: 100 parameter sets, half where reactions can be free of
// pauses (a1 A <= 0.8 M, so reactions tie at A) and half where none can (a1 A >= 1.2 M); a data
// set of 10 series of 100 reactions from each, fitted back by the likelihood and by the features,
// and by the likelihood again after rounding the times to 1 % and to 0.2 % of the stationary mean,
// and with 2 % of them slow lapses and 1 % fast guesses. Per quantity: the correlation of true and
// recovered values, and how often the 95 % profile interval holds the truth; per variant, how
// often the lapse share's holds the share drawn as lapses.
// Each fit goes to a records file as soon as it ends, so a run that is stopped goes on where it was.
// Usage: likelihood_recovery [sets (100)] [plot.png] [records (likelihood-recovery.records)] [draw (0)]
// A draw other than 0 draws other sets, with their data and fits seeded apart: the check of what
// was tuned on the study's own sets.
#include "Fit.h"
#include "PlotFile.h"
#include "SimulateLike.h"
#include "Study.h"

#include <qcustomplot.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <ctime>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using torvale::ModelParameters;
using namespace torvale::fit;



enum Variant { Exact, ByFeatures, Coarse, Fine, Lapses, VariantCount };
const char* const VariantNames[] = {"likelihood", "features", "likelihood, rounded to ~1 % of S",
                                    "likelihood, rounded to ~0.2 % of S", "likelihood, 2 % slow lapses, 1 % fast guesses"};

const Quantity Reported[] = {Quantity::S, Quantity::k1, Quantity::k0, Quantity::a0M, Quantity::c0M,
                             Quantity::y0M, Quantity::A, Quantity::ratio, Quantity::c1};

// The quantities whose intervals the documentation sums (S and A are left aside).
const Quantity Summed[] = {Quantity::k1, Quantity::k0, Quantity::a0M, Quantity::c0M, Quantity::y0M, Quantity::ratio, Quantity::c1};

// What the tables and the plot need of one fit.
struct Outcome {
    bool done = false;
    bool failed = false;
    bool likelihood = false;
    bool pinnedA = false;
    bool flat = false;
    bool repeated = true;
    bool onTheGrid = false; // warned that the estimate may rest on the grid's error
    double seconds = 0;
    std::array<double, QuantityCount> value{};
    std::array<Interval, QuantityCount> interval{};
    double lapseShare = 0; // the likelihood's, with its interval
    Interval lapseInterval{};
    // The fit's log-likelihood less the truth's, at the fit's lapse share, clock and grid.
    double aboveTruth = 0;
};

Outcome Summarised(const FitResult& fit, double seconds, const std::vector<std::vector<double>>& data,
                   const ModelParameters& truth)
{
    Outcome o;
    o.done = true;
    o.failed = !fit.outcome.Ok();
    o.likelihood = fit.likelihood.has_value();
    o.pinnedA = fit.pinnedA;
    o.flat = o.likelihood && UndecidedByProfile(fit).has_value();
    o.repeated = !o.likelihood || fit.likelihood->repeated;
    o.onTheGrid = o.likelihood && RestsOnTheGrid(*fit.likelihood);
    o.seconds = seconds;
    for (const Quantity q : Reported) {
        o.value[static_cast<std::size_t>(q)] = QuantityOf(fit.estimate, q);
        if (o.likelihood) // the features have no intervals
            o.interval[static_cast<std::size_t>(q)] = TableInterval(fit, q);
    }
    if (o.likelihood) {
        o.lapseShare = fit.likelihood->lapseShare;
        o.lapseInterval = {fit.likelihood->lapseInterval.low, fit.likelihood->lapseInterval.high};
        o.aboveTruth = fit.likelihood->logLikelihood - LogLikelihood(data, truth, SettingsAt(*fit.likelihood));
    }
    return o;
}

// The processor time of this thread: a fit's cost, whatever else the machine does meanwhile.
double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

std::string Line(std::size_t set, int variant, const Outcome& o)
{
    std::ostringstream line;
    line.precision(17);
    line << variant << ' ' << set << ' ' << o.failed << ' ' << o.likelihood << ' ' << o.pinnedA << ' ' << o.flat << ' '
         << o.repeated << ' ' << o.onTheGrid << ' ' << o.seconds;
    for (std::size_t q = 0; q < QuantityCount; ++q)
        line << ' ' << o.value[q] << ' ' << o.interval[q].low << ' ' << o.interval[q].high;
    line << ' ' << o.lapseShare << ' ' << o.lapseInterval.low << ' ' << o.lapseInterval.high << ' ' << o.aboveTruth;
    return line.str() + '\n';
}

double Number(std::istream& in)
{
    std::string word;
    in >> word;
    return std::strtod(word.c_str(), nullptr); // reads inf, which >> does not
}

// Records of earlier runs; a line cut short by a stop is left out.
void Read(const std::string& file, std::vector<std::vector<Outcome>>& outcomes)
{
    std::ifstream in(file);
    for (std::string text; std::getline(in, text);) {
        std::istringstream line(text);
        int variant = -1;
        std::size_t set = 0;
        Outcome o;
        line >> variant >> set >> o.failed >> o.likelihood >> o.pinnedA >> o.flat >> o.repeated >> o.onTheGrid >> o.seconds;
        for (std::size_t q = 0; q < QuantityCount; ++q) {
            o.value[q] = Number(line);
            o.interval[q].low = Number(line);
            o.interval[q].high = Number(line);
        }
        o.lapseShare = Number(line);
        o.lapseInterval.low = Number(line);
        o.lapseInterval.high = Number(line);
        o.aboveTruth = Number(line);
        if (!line.fail() && variant >= 0 && variant < VariantCount && set < outcomes[variant].size()) {
            o.done = true;
            outcomes[variant][set] = o;
        }
    }
}

std::vector<std::vector<double>> Prepared(std::vector<std::vector<double>> data, Variant variant,
                                          const ModelParameters& truth, std::uint32_t seed)
{
    const double mean = QuantityOf(truth, Quantity::S);
    if (variant == Coarse || variant == Fine) {
        // A clock's step, 1, 2 or 5 times a power of ten, the nearest to that share of the mean.
        const double wanted = (variant == Coarse ? 0.01 : 0.002) * mean;
        double step = 0;
        for (int e = -6; e <= 3; ++e)
            for (const double m : {1.0, 2.0, 5.0})
                if (const double c = m * std::pow(10.0, e); step == 0 || std::fabs(std::log(c / wanted)) < std::fabs(std::log(step / wanted)))
                    step = c;
        for (auto& s : data)
            for (double& t : s)
                t = std::max(step, std::round(t / step) * step);
    }
    if (variant == Lapses) {
        // A lapse's time is the reaction's own plus a long delay; a guess is faster than any reaction
        // of the model. The level goes on as the model has it either way.
        std::mt19937_64 random(seed);
        const auto uniform = [&] { return (random() >> 11) * 0x1p-53; };
        double fastest = data[0][0];
        for (const auto& s : data)
            for (const double t : s)
                fastest = std::min(fastest, t);
        for (auto& s : data)
            for (double& t : s) {
                const double u = uniform();
                if (u < 0.02)
                    t += (1 + 2 * uniform()) * mean;
                else if (u < 0.03)
                    t = (0.2 + 0.6 * uniform()) * fastest;
            }
    }
    return data;
}

void Plot(const std::vector<ModelParameters>& truths, const std::vector<Outcome>& fits, const std::string& file)
{
    const auto application = torvale::plotfile::OffscreenApplication("likelihood_recovery");
    QCustomPlot plot;
    plot.plotLayout()->clear();
    const Quantity shown[] = {Quantity::S, Quantity::k0, Quantity::y0M, Quantity::A};
    const char* labels[] = {"stationary mean", "k0 = c0/a0", "y0/M", "A"};
    for (int q = 0; q < 4; ++q) {
        auto* rect = new QCPAxisRect(&plot);
        plot.plotLayout()->addElement(0, q, rect);
        rect->axis(QCPAxis::atBottom)->setLabel(QStringLiteral("true %1").arg(labels[q]));
        rect->axis(QCPAxis::atLeft)->setLabel(QStringLiteral("recovered %1").arg(labels[q]));
        // Not a QCPRange to start with, which would put an empty range the right way round.
        double lowest = 1e300, highest = -1e300;
        const QColor edges[2] = {QColor(40, 60, 140), QColor(190, 90, 0)};
        const QColor fills[2] = {QColor(120, 150, 220), QColor(250, 170, 80)};
        for (int group = 0; group < 2; ++group) {
            std::vector<std::size_t> order;
            for (std::size_t i = 0; i < truths.size(); ++i)
                if (fits[i].done && !fits[i].failed && (fits[i].pinnedA ? 0 : 1) == group)
                    order.push_back(i);
            std::sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) {
                return QuantityOf(truths[i], shown[q]) < QuantityOf(truths[j], shown[q]);
            });
            QVector<double> x, y, below, above;
            for (const std::size_t i : order) {
                const double value = fits[i].value[static_cast<std::size_t>(shown[q])];
                const Interval interval = fits[i].interval[static_cast<std::size_t>(shown[q])];
                x << QuantityOf(truths[i], shown[q]);
                y << value;
                const double fastest = std::isfinite(interval.high) ? interval.high : value;
                below << value - interval.low;
                above << fastest - value;
                // The truths and estimates set the range; intervals may run past it (to open ends).
                lowest = std::min({lowest, x.back(), value});
                highest = std::max({highest, x.back(), value});
            }
            QCPGraph* points = plot.addGraph(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
            points->setLineStyle(QCPGraph::lsNone);
            points->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, QPen(edges[group]), fills[group], 5));
            points->setData(x, y);
            auto* bars = new QCPErrorBars(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
            bars->setDataPlottable(points);
            bars->setData(below, above);
            bars->setPen(QPen(edges[group]));
        }
        const QCPRange range(lowest, highest);
        for (QCPAxis* axis : {rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft)}) {
            axis->setRange(range);
            axis->scaleRange(1.08);
        }
        QCPGraph* diagonal = plot.addGraph(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
        diagonal->setPen(QPen(QColor(220, 0, 0), 1, Qt::DashLine));
        diagonal->setData({range.lower, range.upper}, {range.lower, range.upper});
    }
    const std::string error = torvale::plotfile::Save(plot, file, 1400, 360);
    if (!error.empty())
        std::fprintf(stderr, "likelihood_recovery: %s\n", error.c_str());
}

} // namespace

int main(int argc, char* argv[])
{
    const int sets = argc > 1 ? std::max(2, std::atoi(argv[1])) : 100;
    const int another = argc > 4 ? std::atoi(argv[4]) : 0;
    const auto apart = static_cast<std::uint32_t>(1000 * another);
    torvale::study::Draw draw(20261216 + static_cast<std::uint32_t>(another));
    std::vector<ModelParameters> truths;
    for (int i = 0; i < sets; ++i) {
        ModelParameters p;
        p.M = 10;
        p.A = draw.Uniform(2, 8);
        p.a0 = draw.LogUniform(0.3, 3);
        p.c1 = draw.LogUniform(0.2, 2);
        p.c0 = draw.LogUniform(0.2, 2);
        p.y0 = draw.Uniform(0, 10);
        // Even sets: some reactions free of pauses; odd sets: none can be.
        p.a1 = i % 2 == 0 ? draw.LogUniform(0.3 / p.A, 8 / p.A) : draw.LogUniform(12 / p.A, 30 / p.A);
        truths.push_back(p);
    }

    std::vector<std::vector<Outcome>> outcomes(VariantCount, std::vector<Outcome>(truths.size()));
    const std::string records = argc > 3 ? argv[3] : "likelihood-recovery.records";
    Read(records, outcomes);
    std::vector<std::size_t> jobs;
    for (std::size_t job = 0; job < truths.size() * VariantCount; ++job)
        if (!outcomes[job % VariantCount][job / VariantCount].done)
            jobs.push_back(job);
    std::ofstream out(records, std::ios::app);
    std::mutex writing;
    std::size_t finished = 0;
    torvale::study::OnEveryCore(jobs.size(), [&](std::size_t k) {
        const std::size_t i = jobs[k] / VariantCount;
        const auto variant = static_cast<Variant>(jobs[k] % VariantCount);
        const auto data = Prepared(*SimulateLike(truths[i], std::vector<std::size_t>(10, 100),
                                                 static_cast<std::uint32_t>(5000 + i) + apart, 1'000'000),
                                   variant, truths[i], static_cast<std::uint32_t>(i) + apart);
        FitSettings settings;
        settings.seed = static_cast<std::uint32_t>(i + 1) + apart;
        settings.method = variant == ByFeatures ? FitMethod::Features : FitMethod::Likelihood;
        const double start = ThreadSeconds();
        const FitResult fit = FitParticipant({"p", data}, settings);
        const Outcome o = Summarised(fit, ThreadSeconds() - start, data, truths[i]);
        const std::lock_guard lock(writing);
        outcomes[variant][i] = o;
        out << Line(i, variant, o) << std::flush;
        std::fprintf(stderr, "%zu/%zu: set %zu, %s: %.1f s\n", ++finished, jobs.size(), i, VariantNames[variant], o.seconds);
    });

    out.close();
    std::printf("%d parameter sets: A ~ U(2, 8), a0 ~ logU(0.3, 3), c1, c0 ~ logU(0.2, 2), y0 ~ U(0, M), M = 10;\n"
                "a1 A ~ logU(0.3, 8) in the even sets (reactions can be free of pauses), logU(12, 30) in the odd\n\n",
                sets);
    // The table over the sets that pass a filter.
    const auto table = [&](const auto& kept) {
        std::printf("| quantity |");
        for (int v = 0; v < VariantCount; ++v)
            std::printf(" %s |", VariantNames[v]);
        std::printf("\n|---|");
        for (int v = 0; v < VariantCount; ++v)
            std::printf("---|");
        std::printf("\n");
        for (const Quantity q : Reported) {
            std::printf("| %s |", QuantityNames[static_cast<std::size_t>(q)]);
            for (int v = 0; v < VariantCount; ++v) {
                std::string cell;
                for (int group = 0; group < 2; ++group) {
                    std::vector<double> x, y;
                    int held = 0, counted = 0;
                    for (std::size_t i = group; i < truths.size(); i += 2) {
                        const Outcome& f = outcomes[v][i];
                        if (f.failed || !kept(i))
                            continue;
                        x.push_back(QuantityOf(truths[i], q));
                        y.push_back(f.value[static_cast<std::size_t>(q)]);
                        if (f.likelihood) {
                            const Interval interval = f.interval[static_cast<std::size_t>(q)];
                            const double truth = QuantityOf(truths[i], q);
                            held += interval.low <= truth * (1 + 1e-9) && truth <= interval.high * (1 + 1e-9);
                            ++counted;
                        }
                    }
                    char text[64];
                    if (counted)
                        std::snprintf(text, sizeof text, "%.3f (%d %%)", torvale::study::Correlation(x, y),
                                      (100 * held + counted / 2) / counted);
                    else
                        std::snprintf(text, sizeof text, "%.3f", torvale::study::Correlation(x, y));
                    cell += (group ? " / " : "") + std::string(text);
                }
                std::printf(" %s |", cell.c_str());
            }
            std::printf("\n");
        }
    };
    std::printf("r (true, recovered), over the sets with ties / without; for the likelihood, in brackets, the share of\n"
                "sets whose 95 %% profile interval holds the truth\n\n");
    table([](std::size_t) { return true; });
    // Where pauses come within a small share of M's climb the grid is too coarse (see docs/likelihood-recovery.md).
    const auto accurate = [&](std::size_t i) { return QuantityOf(truths[i], Quantity::k1) <= 40; };
    int kept = 0;
    for (std::size_t i = 0; i < truths.size(); ++i)
        kept += accurate(i);
    std::printf("\nThe same over the %d sets with k1 <= 40:\n\n", kept);
    table(accurate);
    for (int v = 0; v < VariantCount; ++v) {
        int failed = 0, flat = 0, noTies = 0, pinnedWrong = 0, notRepeated = 0, onTheGrid = 0;
        // Intervals holding the truth, of those the sums count, by whether the fit warned that
        // its estimate may rest on the grid.
        std::array<int, 2> held{}, counted{};
        std::vector<double> seconds;
        for (std::size_t i = 0; i < truths.size(); ++i) {
            const Outcome& f = outcomes[v][i];
            seconds.push_back(f.seconds);
            failed += f.failed;
            if (i % 2 == 1) {
                ++noTies;
                flat += f.flat;
                pinnedWrong += f.pinnedA;
            }
            notRepeated += !f.repeated;
            onTheGrid += f.onTheGrid;
            if (f.likelihood && !f.failed)
                for (const Quantity q : Summed) {
                    const Interval interval = f.interval[static_cast<std::size_t>(q)];
                    const double truth = QuantityOf(truths[i], q);
                    held[f.onTheGrid] += interval.low <= truth * (1 + 1e-9) && truth <= interval.high * (1 + 1e-9);
                    ++counted[f.onTheGrid];
                }
        }
        // The lapse share against the share of reactions drawn as lapses or guesses: a truth of
        // none is held by an interval that reaches the range's lowest share.
        const double drawn = v == Lapses ? 0.03 : 0.0;
        std::vector<double> shares;
        int lapseHeld = 0;
        std::string below; // the fits more than 0.1 below the truth's log-likelihood
        for (std::size_t i = 0; i < truths.size(); ++i) {
            const Outcome& f = outcomes[v][i];
            if (!f.likelihood || f.failed)
                continue;
            shares.push_back(f.lapseShare);
            if (f.aboveTruth < -0.1) {
                char text[48];
                std::snprintf(text, sizeof text, "%s%zu by %.2f", below.empty() ? "" : ", ", i, -f.aboveTruth);
                below += text;
            }
            lapseHeld += f.lapseInterval.low <= std::max(drawn, MinLapseShare) * (1 + 1e-9) && drawn <= f.lapseInterval.high * (1 + 1e-9);
        }
        std::sort(shares.begin(), shares.end());
        std::sort(seconds.begin(), seconds.end());
        std::printf("\n%s: %d failed; median %.1f s a fit (the longest %.1f s; processor time of one core)", VariantNames[v],
                    failed, seconds[seconds.size() / 2], seconds.back());
        if (!shares.empty())
            std::printf(";\n  the lapse share: median %.4f (from %.4f to %.4f); its interval held the share drawn as lapses (%s)"
                        " in %d of %zu;\n  fits more than 0.1 below the truth's log-likelihood (at the fit's lapse share, clock"
                        " and grid): %s",
                        shares[shares.size() / 2], shares.front(), shares.back(), v == Lapses ? "0.03" : "none", lapseHeld,
                        shares.size(), below.empty() ? "none" : below.c_str());
        if (v != ByFeatures)
            std::printf(";\n  of the %d sets without ties, %d say the profile over A is flat and %d took A from chance ties;"
                        " %d searches did not repeat their best value;\n  %d warned that the estimate may rest on the grid's"
                        " error, whose intervals held the truth in %d of %d (the others' in %d of %d)",
                        noTies, flat, pinnedWrong, notRepeated, onTheGrid, held[1], counted[1], held[0], counted[0]);
        std::printf("\n");
    }
    if (argc > 2)
        Plot(truths, outcomes[Exact], argv[2]);
    return 0;
}
