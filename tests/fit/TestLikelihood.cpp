#include "Likelihood.h"

#include "ReactionRows.h"
#include "SeriesEngine.h"
#include "SimulateLike.h"
#include "TimeUnit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <vector>

namespace torvale::fit {
namespace {

struct Case {
    const char* name;
    ModelParameters p;
    double start; // moved to the nearest node of the grid
    double bound = 3; // of chi-square per bin
};

// One reaction from the start level, a million times: the share without a pause, and the end
// levels of the others in bins, against the grid's rows.
struct Comparison {
    double pauseFreeSimulated;
    double pauseFreeGrid;
    double chiSquarePerBin;
    int bins;
};

Comparison CompareWithSimulation(const Case& c, std::int64_t reactions)
{
    const ModelParameters& p = c.p;
    const double k1 = p.c1 * p.M / p.a1;
    // Finer than the fit's own grid: a million reactions see more than any data set.
    const int cells = static_cast<int>(std::clamp(std::ceil(6 * k1), 200.0, 600.0));
    auto rows = ReactionRows::Make({k1, p.c0 / p.a0, p.a1 * p.A / p.M, cells});
    EXPECT_TRUE(rows.has_value());
    const double h = rows->Step();
    const int node = std::min(rows->Nodes() - 1, static_cast<int>(std::lround(c.start / p.M / h)));
    const double start = node * h * p.M;
    const SeriesEngine engine(p);
    const double R = p.a1 * p.A;
    std::vector<double> ends;
    std::int64_t free = 0;
    for (std::int64_t s = 1; s <= reactions; ++s) {
        engine.Run({SeriesSeed(7, s), start, 1, 1'000'000, nullptr}, [&](const Reaction& r) {
            if (r.time == p.A || std::fabs(r.carry - (start + R)) < 1e-12 * p.M)
                ++free;
            else
                ends.push_back(r.carry);
            return true;
        });
    }
    // Bins over the levels reached, so that a level that stays low is looked at closely.
    const double top = *std::max_element(ends.begin(), ends.end());
    constexpr int Bins = 50;
    std::vector<double> observed(Bins, 0.0);
    for (const double end : ends)
        observed[static_cast<std::size_t>(std::clamp(static_cast<int>(end / top * Bins), 0, Bins - 1))] += 1;
    // Each node's mass spread as its tent over [u - h, u + h], in bins of the level.
    std::vector<double> expected(Bins, 0.0);
    const double* row = rows->Paused(node);
    const auto tentBelow = [](double z) { // the tent's share below z, in cells from its node
        if (z <= -1)
            return 0.0;
        if (z >= 1)
            return 1.0;
        return z <= 0 ? (1 + z) * (1 + z) / 2 : 1 - (1 - z) * (1 - z) / 2;
    };
    for (int i = 0; i < rows->Ends(node); ++i)
        for (int b = 0; b < Bins; ++b) {
            // The first and last bins take what lies beyond them, as the simulated ends do.
            const double lower = b == 0 ? -2.0 : b * top / Bins / p.M / h - i;
            const double upper = b == Bins - 1 ? 2.0 * rows->Nodes() : (b + 1) * top / Bins / p.M / h - i;
            expected[static_cast<std::size_t>(b)] += row[i] * (tentBelow(upper) - tentBelow(lower));
        }
    double chi = 0;
    int used = 0;
    for (int b = 0; b < Bins; ++b) {
        const double e = expected[static_cast<std::size_t>(b)] * static_cast<double>(reactions);
        if (e < 20)
            continue;
        const double o = observed[static_cast<std::size_t>(b)];
        chi += (o - e) * (o - e) / e;
        ++used;
        if (std::getenv("TORVALE_GRID_BINS"))
            std::printf("  bin %2d  observed %9.0f  expected %9.1f\n", b, o, e);
    }
    return {static_cast<double>(free) / static_cast<double>(reactions),
            node + rows->Steps() < rows->Nodes() ? rows->PauseFree(node) : 0.0, chi / used, used};
}

// The grid against a million simulated reactions for a table of parameter sets and start
// levels: typical, large k1 (pauses come many to a cell) with small and large k0, small k1 near
// the edge where the density jumps, small and large k0, and no reaction free of pauses (a1 A > M).
TEST(Likelihood, TheGridAgreesWithSimulation)
{
    const Case cases[] = {
        {"initial values", {5, 1, 1, 0.5, 0.5, 10, 5}, 5},
        {"initial values from 0", {5, 1, 1, 0.5, 0.5, 10, 5}, 0},
        {"initial values near M", {5, 1, 1, 0.5, 0.5, 10, 5}, 9},
        {"large k1", {2, 0.5, 1, 2.5, 0.5, 10, 3}, 3},
        {"k1 = 100, k0 = 0.5", {5, 1, 1, 10, 0.5, 10, 2}, 2},
        {"k1 = 100, k0 = 2", {5, 1, 1, 10, 2, 10, 5}, 5, 5}, // 3.8 at 600 cells
        // With k1 < 1 the density of end levels is infinite at M, where the grid's error is
        // first order in the cell: 6.6 at 200 cells, 1.9 at 400.
        {"small k1 near M", {4, 2, 1, 0.02, 1, 10, 1}, 9.5, 8},
        {"small k1", {4, 2, 1, 0.02, 1, 10, 1}, 1},
        {"small k0", {5, 1, 1, 0.5, 0.1, 10, 5}, 5},
        {"large k0", {5, 1, 0.5, 0.5, 3, 10, 5}, 5},
        {"no pause-free reactions", {5, 3, 1, 0.5, 0.5, 10, 5}, 5},
    };
#ifdef __SANITIZE_ADDRESS__
    // There the simulation runs twenty times slower, and a tenth of it reads every row all the same.
    constexpr std::int64_t Reactions = 100'000;
#else
    constexpr std::int64_t Reactions = 1'000'000;
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Comparison r = CompareWithSimulation(c, Reactions);
        std::printf("%-26s pause-free %.5f / %.5f  chi2/bin %.2f over %d bins\n", c.name, r.pauseFreeSimulated,
                    r.pauseFreeGrid, r.chiSquarePerBin, r.bins);
        EXPECT_NEAR(r.pauseFreeSimulated, r.pauseFreeGrid,
                    5 * std::sqrt(r.pauseFreeGrid / static_cast<double>(Reactions)) + 1e-6);
        EXPECT_LT(r.chiSquarePerBin, c.bound);
    }
}

// Series of two reactions, their times observed with timing noise, rounded, and a share of
// them lapses (times spread evenly): the filter's probability of every pair of rounded times
// against 200,000 simulated series. The second time depends on the level the first left, so
// this checks the hidden level's carry, the timing error and the lapses together.
TEST(Likelihood, TheFilterAgreesWithSimulation)
{
    struct FilterCase {
        const char* name;
        ModelParameters p;
        double resolution, noise, lapses;
    };
    const FilterCase cases[] = {
        {"rounded, ties at A", {5, 1, 1, 0.5, 0.5, 10, 5}, 0.5, 0, 0},
        {"rounded, noise", {5, 1, 1, 0.5, 0.5, 10, 2}, 0.5, 0.4, 0},
        {"rounded, lapses", {5, 1, 1, 0.5, 0.5, 10, 5}, 0.5, 0, 0.05},
        {"no pause-free reactions, k1 = 50", {2, 4, 1, 2.5, 1, 10, 8}, 0.25, 0, 0},
    };
    constexpr std::int64_t Series = 200'000;
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto data = *SimulateLike(c.p, std::vector<std::size_t>(Series, 2), 77, 1'000'000);
        double span = 0;
        for (const auto& s : data)
            span = std::max({span, s[0], s[1]});
        span *= 1.2;
        std::uint64_t state = 12345;
        const auto uniform = [&state] {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            return static_cast<double>(state >> 11) / 9007199254740992.0;
        };
        std::map<std::pair<long, long>, double> observed;
        for (const auto& s : data) {
            long v[2];
            for (int k = 0; k < 2; ++k) {
                double t = s[static_cast<std::size_t>(k)];
                if (c.noise > 0) { // Box-Muller
                    t += c.noise * std::sqrt(-2 * std::log(1 - uniform())) * std::cos(2 * std::numbers::pi * uniform());
                }
                if (uniform() < c.lapses)
                    t = span * uniform();
                v[k] = std::lround(t / c.resolution);
            }
            observed[{v[0], v[1]}] += 1;
        }
        LikelihoodSettings settings;
        settings.resolution = c.resolution;
        settings.noise = c.noise;
        settings.lapseShare = c.lapses;
        settings.span = span;
        RowCache cache;
        double chi = 0, covered = 0;
        int used = 0;
        const long top = std::lround(span / c.resolution);
        for (long a = 1; a <= top; ++a)
            for (long b = 1; b <= top; ++b) {
                const std::vector<std::vector<double>> pair{{a * c.resolution, b * c.resolution}};
                const double probability = std::exp(LogLikelihood(pair, c.p, settings, &cache)) * c.resolution * c.resolution;
                covered += probability;
                const double e = probability * Series;
                if (e < 20)
                    continue;
                const auto found = observed.find({a, b});
                const double o = found == observed.end() ? 0.0 : found->second;
                chi += (o - e) * (o - e) / e;
                ++used;
            }
        std::printf("%-34s chi2/cell %.2f over %d cells, probability covered %.4f\n", c.name, chi / used, used, covered);
        EXPECT_LT(chi / used, 2.0);
        EXPECT_NEAR(covered, 1, 0.01);
        EXPECT_EQ(cache.Built(), 1);
    }
}

// Exact times fix the level's path, which the filter carries as a point, and rounded ones fix it
// to within the rounding, which it carries as a cloud: the log-likelihood at the default grid
// lies within 0.003 a reaction of that of a grid eight times finer, exact and rounded to 1 % and
// 0.2 % of the stationary mean. Carried on the grid, the level blurred with every reaction, and
// the two differed by 0.015 to 0.03 a reaction where exact, by up to 0.05 where rounded to 0.2 %.
// Read as the nodes' masses stand (no tent's curvature taken off, the half tents at 0 and at the
// whole climb read as whole ones), they differed by 0.003 to 0.006 a reaction at small k1 and by
// 0.02 to 0.05 at large k1, where the level lives within a few cells of 0.
// Exact times with 3 % lapses too (2 % slow by one to three stationary means, 1 % fast guesses):
// what a lapse left stood for the levels of whole cells, and the two differed by 6 to 27 at
// k0 = 0.08 and k1 = 69 and 103.
TEST(Likelihood, TimesAreReadWhereTheyPutTheLevel)
{
    struct ExactCase {
        const char* name;
        ModelParameters p;
    };
    const ExactCase cases[] = {
        {"ties at A, k1 = 5", {5, 1, 1, 0.5, 0.5, 10, 5}},
        {"ties at A, k1 = 20", {5, 1, 2, 2, 2, 10, 3}},
        {"no pause-free reactions", {5, 3, 1, 1.8, 0.5, 10, 5}},
        {"k1 = 13, k0 = 0.08", {7.19, 0.69, 2.6, 0.922, 0.216, 10, 2.44}},
        {"ties at A, k1 = 46, k0 = 1", {3.76, 0.085, 0.673, 0.392, 0.697, 10, 2.2}},
        {"ties at A, k1 = 69, k0 = 0.3", {4.28, 0.121, 1.26, 0.837, 0.363, 10, 0.961}},
        {"ties at A, k1 = 103, k0 = 0.3", {3.03, 0.102, 1.64, 1.05, 0.514, 10, 5.6}},
    };
    struct Variant {
        const char* name;
        double rounding; // a share of the stationary mean
        bool lapses;
    };
    const Variant variants[] = {{"exact", 0, false}, {"rounded to 1 %", 0.01, false}, {"rounded to 0.2 %", 0.002, false},
                                {"exact, 3 % lapses", 0, true}};
    for (const ExactCase& c : cases)
        for (const Variant& v : variants) {
            SCOPED_TRACE(c.name + std::string(", ") + v.name);
            auto data = *SimulateLike(c.p, std::vector<std::size_t>(10, 100), 11, 1'000'000);
            const double mean = c.p.A * (1 + c.p.a1 / c.p.a0);
            LikelihoodSettings settings;
            settings.lapseShare = v.lapses ? 0.03 : 1e-4;
            settings.resolution = v.rounding * mean;
            if (v.lapses) {
                std::uint64_t state = 11;
                const auto uniform = [&state] {
                    state = state * 6364136223846793005ull + 1442695040888963407ull;
                    return static_cast<double>(state >> 11) / 9007199254740992.0;
                };
                double fastest = data[0][0];
                for (const auto& series : data)
                    fastest = std::min(fastest, *std::min_element(series.begin(), series.end()));
                for (auto& series : data)
                    for (double& t : series)
                        if (const double u = uniform(); u < 0.02)
                            t += (1 + 2 * uniform()) * mean;
                        else if (u < 0.03)
                            t = (0.2 + 0.6 * uniform()) * fastest;
            }
            for (auto& series : data)
                for (double& t : series)
                    if (v.rounding > 0)
                        t = std::round(t / settings.resolution) * settings.resolution;
            const double usual = LogLikelihood(data, c.p, settings);
            settings.cells = 8 * ReactionRows::CellsFor(c.p.c1 * c.p.M / c.p.a1);
            const double fine = LogLikelihood(data, c.p, settings);
            std::printf("%-30s %-18s: default grid %.3f, eight times finer %.3f\n", c.name, v.name, usual, fine);
            EXPECT_LT(std::fabs(usual - fine), 0.003 * 1000);
        }
}

// Rounded, a tie says where A is only to within the clock's step, and the likelihood across the
// step (S and k1 held) is smooth, its ends included: the pause-free end is shared between the
// cloud's lattice points, not moved to the nearest, and a time at the step's end still ties.
TEST(Likelihood, RoundedTimesMoveSmoothlyWithAAcrossTheClocksStep)
{
    const ModelParameters truth{5, 1, 1, 0.5, 0.5, 10, 5};
    auto data = *SimulateLike(truth, std::vector<std::size_t>(10, 100), 12, 1'000'000);
    for (auto& s : data)
        for (double& t : s)
            t = std::round(t * 100) / 100;
    LikelihoodSettings settings;
    settings.resolution = 0.01;
    std::vector<double> curve;
    for (int i = 0; i <= 40; ++i) {
        ModelParameters p = truth;
        p.A = 5 - 0.005 + 0.01 * i / 40;
        p.a1 = p.a0 * (10 / p.A - 1);
        p.c1 = truth.c1 * p.a1 / truth.a1;
        curve.push_back(LogLikelihood(data, p, settings));
    }
    for (std::size_t i = 1; i + 1 < curve.size(); ++i)
        EXPECT_LT(std::fabs(curve[i + 1] - 2 * curve[i] + curve[i - 1]), 0.1) << "at step " << i;
}

// The same for exact times, whose level the filter carries as points: after a trial without a
// time, one at each node the unobserved move reached. The series with its second time missing
// against the integral over every time it could have been (a tie at A among them), within the
// grid's error; with reactions free of pauses, without, with lapses and at k1 = 50.
TEST(Likelihood, ExactTimesAroundATrialWithoutATimeAreEveryTimeItCouldHaveBeen)
{
    struct GapCase {
        const char* name;
        ModelParameters p;
        double lapses;
    };
    const GapCase cases[] = {
        {"ties at A", {5, 1, 1, 0.5, 0.5, 10, 5}, 1e-4},
        {"no pause-free reactions", {5, 3, 1, 0.5, 0.5, 10, 5}, 1e-4},
        {"ties at A, lapses", {5, 1, 1, 0.5, 0.5, 10, 5}, 0.05},
        {"k1 = 50", {2, 4, 1, 2.5, 1, 10, 8}, 1e-4},
    };
    for (const GapCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto times = (*SimulateLike(c.p, {4}, 21, 1'000'000))[0];
        LikelihoodSettings settings;
        settings.lapseShare = c.lapses;
        settings.span = 60;
        RowCache cache;
        const std::vector<std::vector<double>> gapped{{times[0]}, {times[2], times[3]}};
        const double withGap = std::exp(LogLikelihood(gapped, c.p, settings, &cache, {{false, 0}, {true, 1}}));
        constexpr double Step = 0.002;
        const auto with = [&](double t) {
            return std::exp(LogLikelihood({{times[0], t, times[2], times[3]}}, c.p, settings, &cache));
        };
        double integral = with(c.p.A);
        for (double t = Step / 2; t < settings.span; t += Step)
            integral += with(t) * Step;
        EXPECT_NEAR(withGap / integral, 1, 0.02) << withGap << " against " << integral;
    }
}

// A trial without a time is every time it could have been: the filter's probability of the times
// around a gap equals the sum, over every rounded time in its place, of the probability of the
// series with that time, within the grid's error (the gap's move is read from the nodes, a
// time's from the cloud: 1 % to 2.5 % apart at 100 cells, a quarter of that at 400). A gap at a series' start, one inside it, two in a row, with and without
// reactions free of pauses, and with lapses.
TEST(Likelihood, ATrialWithoutATimeIsEveryTimeItCouldHaveBeen)
{
    struct GapCase {
        const char* name;
        ModelParameters p;
        std::vector<double> before, after; // the times around the gap, the series starting before it
        int trials;
        double lapses;
    };
    const GapCase cases[] = {
        {"at the start", {5, 1, 1, 0.5, 0.5, 10, 5}, {}, {8.4}, 1, 0},
        {"inside, after a tie at A", {5, 1, 1, 0.5, 0.5, 10, 3}, {5}, {5, 12.3}, 1, 0},
        {"two in a row", {5, 1, 1, 0.5, 0.5, 10, 2}, {9.1}, {7.7}, 2, 0},
        {"no pause-free reactions, k1 = 50", {2, 4, 1, 2.5, 1, 10, 8}, {9.5, 11}, {10.2}, 1, 0},
        {"with lapses", {5, 1, 1, 0.5, 0.5, 10, 5}, {6.1}, {9.9}, 1, 0.05},
    };
    constexpr double Resolution = 0.1;
    for (const GapCase& c : cases) {
        SCOPED_TRACE(c.name);
        LikelihoodSettings settings;
        settings.resolution = Resolution;
        settings.lapseShare = c.lapses;
        settings.span = 40;
        settings.cells = 400;
        RowCache cache;
        // Each time the gap may hide, summed over every value the clock can give.
        const auto sumOver = [&](auto&& self, int left, std::vector<double> prefix) -> double {
            if (left == 0) {
                std::vector<double> whole = prefix;
                whole.insert(whole.end(), c.after.begin(), c.after.end());
                return std::exp(LogLikelihood({whole}, c.p, settings, &cache));
            }
            double sum = 0;
            for (long k = 1; k * Resolution <= settings.span; ++k) {
                std::vector<double> longer = prefix;
                longer.push_back(static_cast<double>(k) * Resolution);
                sum += self(self, left - 1, longer) * Resolution;
            }
            return sum;
        };
        const double summed = sumOver(sumOver, c.trials, c.before);
        std::vector<std::vector<double>> pieces{c.after};
        std::vector<Gap> gaps{{!c.before.empty(), static_cast<std::size_t>(c.trials)}};
        if (!c.before.empty()) {
            pieces.insert(pieces.begin(), c.before);
            gaps.insert(gaps.begin(), Gap{});
        }
        const double gapped = std::exp(LogLikelihood(pieces, c.p, settings, &cache, gaps));
        EXPECT_GT(gapped, 0);
        EXPECT_NEAR(gapped / summed, 1, 0.01) << gapped << " against " << summed;
    }
}

// Points a search may reach far out: a climb of many times M, a tiny one, y0 at M. Each gives a
// finite log-likelihood, or -infinity where the grid cannot be built, at once.
TEST(Likelihood, FarOutPointsAreFiniteOrImpossibleAtOnce)
{
    const std::vector<std::vector<double>> times{{6, 7, 8, 5, 9}};
    struct FarCase {
        const char* name;
        ModelParameters p;
        bool finite;
    };
    const FarCase cases[] = {
        {"a1 A = 1e9 M", {5, 2e9, 1, 0.5, 0.5, 10, 5}, true},
        {"a1 A = 1e24 M", {5, 2e24, 1, 0.5, 0.5, 10, 5}, true},
        {"y0 at M", {5, 1, 1, 0.5, 0.5, 10, 10}, true},
        {"a climb under a four-thousandth of M", {5, 1e-4, 1, 0.5, 0.5, 10, 5}, false},
    };
    for (const FarCase& c : cases) {
        SCOPED_TRACE(c.name);
        const double ll = LogLikelihood(times, c.p);
        EXPECT_EQ(std::isfinite(ll), c.finite) << ll;
        EXPECT_FALSE(std::isnan(ll));
    }
}

// The same times and parameters in another unit: the log-likelihood changes only by the
// densities' unit, once for each time not at a tie (a tie's term is a probability).
TEST(Likelihood, TheUnitOfTheTimesChangesOnlyTheDensities)
{
    struct UnitCase {
        const char* name;
        ModelParameters p;
        LikelihoodSettings settings;
    };
    LikelihoodSettings lapses;
    lapses.lapseShare = 0.01;
    LikelihoodSettings rounded = lapses;
    rounded.resolution = 0.1;
    LikelihoodSettings noisy;
    noisy.noise = 0.05;
    const UnitCase cases[] = {
        {"exact times tying at A, lapses", {5, 1, 1, 0.5, 0.5, 10, 5}, lapses},
        {"rounded times, lapses", {5, 1, 1, 0.5, 0.5, 10, 5}, rounded},
        {"timing noise, no ties", {4, 4, 1, 0.5, 0.5, 10, 5}, noisy},
    };
    for (const UnitCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto data = *SimulateLike(c.p, std::vector<std::size_t>(3, 60), 77, 1'000'000);
        if (c.settings.resolution > 0)
            for (auto& s : data)
                for (double& t : s)
                    t = std::round(t / c.settings.resolution) * c.settings.resolution;
        const double here = LogLikelihood(data, c.p, c.settings);
        ASSERT_TRUE(std::isfinite(here));
        std::size_t densities = 0;
        for (const auto& s : data)
            densities += static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [&](double t) {
                return c.settings.resolution > 0 || c.settings.noise > 0 || std::fabs(t - c.p.A) > 1e-9 * c.p.A;
            }));
        if (c.settings.resolution == 0 && c.settings.noise == 0) {
            ASSERT_LT(densities, 180u); // the case holds ties
        }
        for (const double unit : {1000.0, 1 / 60.0}) {
            SCOPED_TRACE(unit);
            LikelihoodSettings settings = c.settings;
            settings.resolution *= unit;
            settings.noise *= unit;
            EXPECT_NEAR(LogLikelihood(TimesIn(data, unit), ParametersIn(c.p, unit), settings)
                            + static_cast<double>(densities) * std::log(unit), here, 1e-7);
        }
    }
}

} // namespace
} // namespace torvale::fit
