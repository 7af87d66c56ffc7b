#include "Ties.h"

#include "ModelParameters.h"
#include "SimulateLike.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

namespace torvale::fit {
namespace {

// A is taken from a tie only where more reactions share the value than chance would put there,
// and only from a tie with few (guesses) faster.
TEST(Ties, CountBeyondChanceAndAtTheFastest)
{
    const ModelParameters ties{5, 1, 1, 0.5, 0.5, 10, 5};
    const ModelParameters none{3.74586, 7.37048, 1.87995, 1.35975, 0.590788, 10, 4.85973}; // a1 A > M
    struct TieCase {
        const char* name;
        ModelParameters p;
        double unit; // what the times are rounded to; 0: not rounded
        bool guesses;
        std::optional<double> tied;
        // A clock with gaps produces 2 of every 10 values of its step, and each time takes the next
        // one it produces; a favouring clock draws 7 in 10 times to the nearest tenth value.
        enum { Every, Gaps, Favours } clock = Every;
    };
    const TieCase cases[] = {
        {"exact times, ties at A", ties, 0, false, 5.0},
        {"rounded to 0.1, 1 % fast guesses", ties, 0.1, true, 5.0},
        {"rounded to 0.1, none can tie", none, 0.1, false, std::nullopt},
        {"rounded to 0.001, threes by chance in the bulk", none, 0.001, false, std::nullopt},
        {"rounded to 0.5, none can tie", {4, 4, 1, 0.5, 0.5, 10, 5}, 0.5, false, std::nullopt},
        {"rounded to 0.02, ties at A", ties, 0.02, false, 5.0},
        {"a clock with gaps, none can tie", none, 0.02, false, std::nullopt, TieCase::Gaps},
        {"a clock that favours values, none can tie", none, 0.02, false, std::nullopt, TieCase::Favours},
    };
    for (const TieCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto data = *SimulateLike(c.p, std::vector<std::size_t>(10, 100), 5001, 1'000'000);
        for (std::size_t s = 0; s < data.size(); ++s)
            for (std::size_t j = 0; j < data[s].size(); ++j) {
                double& t = data[s][j];
                if (c.guesses && j % 100 == 37)
                    t = (0.2 + 0.05 * static_cast<double>(s)) * c.p.A;
                if (c.unit > 0) {
                    auto k = std::max(1L, std::lround(t / c.unit));
                    if (c.clock == TieCase::Gaps)
                        while (k % 10 != 0 && k % 10 != 3)
                            ++k;
                    if (c.clock == TieCase::Favours && (s * 100 + j) % 10 < 7)
                        k = std::lround(static_cast<double>(k) / 10) * 10;
                    t = static_cast<double>(k) * c.unit;
                }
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
