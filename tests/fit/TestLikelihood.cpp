#include "Likelihood.h"

#include "SeriesEngine.h"

#include <gtest/gtest.h>

#include <cmath>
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

} // namespace
} // namespace torvale::fit
