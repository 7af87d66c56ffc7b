#include "Likelihood.h"

#include "SeriesEngine.h"
#include "SimulateLike.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

namespace torvale::fit {
namespace {

struct Case {
    const char* name;
    ModelParameters p;
    double start;
};

// One reaction from the start level, a million times: the share without a pause, and the end
// levels of the others in bins, against the grid.
struct Comparison {
    double pauseFreeSimulated;
    double pauseFreeExact;
    double chiSquarePerBin;
    int bins;
};

Comparison CompareWithSimulation(const Case& c, int cells = 0, std::int64_t reactions = 1'000'000)
{
    const SeriesEngine engine(c.p);
    const double R = c.p.a1 * c.p.A;
    const double top = std::min(c.p.M, c.start + R);
    constexpr int Bins = 50;
    std::vector<double> observed(Bins, 0.0);
    std::int64_t free = 0;
    for (std::int64_t s = 1; s <= reactions; ++s) {
        engine.Run({SeriesSeed(7, s), c.start, 1, 1'000'000, nullptr}, [&](const Reaction& r) {
            if (r.time == c.p.A || std::fabs(r.carry - (c.start + R)) < 1e-12 * c.p.M) {
                ++free;
            } else {
                const int bin = std::clamp(static_cast<int>(r.carry / top * Bins), 0, Bins - 1);
                observed[bin] += 1;
            }
            return true;
        });
    }
    const LevelTransition grid(c.p, cells > 0 ? cells : GridCells(c.p));
    double chi = 0;
    int used = 0;
    for (int b = 0; b < Bins; ++b) {
        // The grid's probability of the bin, by the midpoint rule on a fine mesh.
        constexpr int Points = 40;
        double probability = 0;
        const double width = top / Bins;
        for (int k = 0; k < Points; ++k)
            probability += grid.Density(c.start, (b + (k + 0.5) / Points) * width) * width / Points;
        const double expected = probability * static_cast<double>(reactions);
        if (expected < 20)
            continue;
        chi += (observed[b] - expected) * (observed[b] - expected) / expected;
        ++used;
    }
    return {static_cast<double>(free) / static_cast<double>(reactions), grid.PauseFree(c.start), chi / used, used};
}

// The grid against a million simulated reactions for a table of parameter sets and start
// levels: typical, large k1 (pauses come quickly), small k1 near the edge where the density
// jumps, small and large k0, and no reaction free of pauses (a1 A > M).
TEST(Likelihood, TheGridAgreesWithSimulation)
{
    const Case cases[] = {
        {"initial values", {5, 1, 1, 0.5, 0.5, 10, 5}, 5},
        {"initial values from 0", {5, 1, 1, 0.5, 0.5, 10, 5}, 0},
        {"initial values near M", {5, 1, 1, 0.5, 0.5, 10, 5}, 9},
        {"large k1", {2, 0.5, 1, 2.5, 0.5, 10, 3}, 3},
        {"small k1", {4, 2, 1, 0.02, 1, 10, 1}, 1},
        {"small k0", {5, 1, 1, 0.5, 0.1, 10, 5}, 5},
        {"large k0", {5, 1, 0.5, 0.5, 3, 10, 5}, 5},
        {"no pause-free reactions", {5, 3, 1, 0.5, 0.5, 10, 5}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Comparison r = CompareWithSimulation(c);
        std::printf("%-26s pause-free %.5f / %.5f  chi2/bin %.2f over %d bins\n", c.name, r.pauseFreeSimulated,
                    r.pauseFreeExact, r.chiSquarePerBin, r.bins);
        EXPECT_NEAR(r.pauseFreeSimulated, r.pauseFreeExact, 5 * std::sqrt(r.pauseFreeExact / 1e6) + 1e-6);
        EXPECT_LT(r.chiSquarePerBin, 3.0);
    }
}

// A is taken from a tie only where more reactions share the value than chance would put there,
// and only from a tie with few (guesses) faster.
TEST(Likelihood, TiesCountBeyondChanceAndAtTheFastest)
{
    const ModelParameters ties{5, 1, 1, 0.5, 0.5, 10, 5};
    const ModelParameters none{3.74586, 7.37048, 1.87995, 1.35975, 0.590788, 10, 4.85973}; // a1 A > M
    struct TieCase {
        const char* name;
        ModelParameters p;
        double unit; // what the times are rounded to; 0: not rounded
        bool guesses;
        std::optional<double> tied;
    };
    const TieCase cases[] = {
        {"exact times, ties at A", ties, 0, false, 5.0},
        {"rounded to 0.1, 1 % fast guesses", ties, 0.1, true, 5.0},
        {"rounded to 0.1, none can tie", none, 0.1, false, std::nullopt},
        {"rounded to 0.001, threes by chance in the bulk", none, 0.001, false, std::nullopt},
        {"rounded to 0.5, none can tie", {4, 4, 1, 0.5, 0.5, 10, 5}, 0.5, false, std::nullopt},
    };
    for (const TieCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto data = *SimulateLike(c.p, std::vector<std::size_t>(10, 100), 5001, 1'000'000);
        for (std::size_t s = 0; s < data.size(); ++s)
            for (std::size_t j = 0; j < data[s].size(); ++j) {
                double& t = data[s][j];
                if (c.guesses && j % 100 == 37)
                    t = (0.2 + 0.05 * static_cast<double>(s)) * c.p.A;
                if (c.unit > 0)
                    t = std::max(c.unit, std::round(t / c.unit) * c.unit);
            }
        const auto sorted = SortedTimes(data);
        if (!c.tied) { // the case holds what it is about: threes alike
            std::map<double, int> counts;
            for (const double t : sorted)
                ++counts[t];
            EXPECT_GE(std::max_element(counts.begin(), counts.end(), [](auto& x, auto& y) { return x.second < y.second; })->second, 3);
        }
        const auto tied = TiedTime(sorted, c.unit > 0 ? Resolution(data) : 0);
        ASSERT_EQ(tied.has_value(), c.tied.has_value());
        if (tied) {
            EXPECT_NEAR(*tied, *c.tied, 1e-9);
        }
    }
}

} // namespace
} // namespace torvale::fit
