#include "LevelPath.h"

#include <gtest/gtest.h>

namespace torvale::fit {
namespace {

// a0/M = 0.1, S = A (1 + a1/a0) = 8 and a climb of a1 A / M = 0.6 a reaction: a time t moves the
// level by 0.1 (8 - t), and t = A = 2 climbs the whole rise.
ModelParameters Model(double y0 = 3)
{
    ModelParameters p{};
    p.A = 2;
    p.a0 = 1;
    p.a1 = 3;
    p.c1 = 1;
    p.c0 = 1;
    p.M = 10;
    p.y0 = y0;
    return p;
}

TEST(LevelPath, SpansThePathTheTimesImply)
{
    // 0.2, 0, 0, -0.4, 0.2; the guess (1, faster than A) and the lapse (200, a fall of 19 M) move
    // it not at all. The series after a gap goes on from where the one before left the level.
    const std::vector<std::vector<double>> series = {{6, 10, 1, 8, 12, 200, 2}, {20, 20}, {7}};
    const std::vector<Gap> gaps = {{}, {true, 2}, {}};
    const PathSpan whole = LevelPathSpan(series, gaps, Model());
    EXPECT_NEAR(whole.low, -0.4, 1e-12);
    EXPECT_NEAR(whole.high, 0.2, 1e-12);
    EXPECT_EQ(whole.longest, 7u);

    // Over the first two reactions of the first series and none of the last.
    const std::vector<std::size_t> prefix = {2, 2, 0};
    const PathSpan start = LevelPathSpan(series, gaps, Model(), &prefix);
    EXPECT_NEAR(start.low, 0.0, 1e-12);
    EXPECT_NEAR(start.high, 0.2, 1e-12);
}

TEST(LevelPath, EndsEachSeriesAtItsFirstLapse)
{
    struct Case {
        const char* what;
        std::vector<double> times;
        double y0, margin;
        std::size_t before;
    };
    const std::vector<Case> cases = {
        {"within [0, M] throughout", {6, 10, 8, 12, 2}, 5, 0.01, 5},
        // From 0.3 M: 0.5, 0.3, 0.3, then -0.1 M.
        {"below 0 past the margin", {6, 10, 8, 12, 2}, 3, 0.01, 3},
        {"below 0 within the margin", {6, 10, 8, 12, 2}, 3, 0.2, 5},
        // From 0.9 M: 1.1 M.
        {"above M", {6, 10}, 9, 0.01, 0},
        {"a guess, faster than A", {6, 1, 10}, 5, 0.01, 1},
        {"a fall no reaction makes", {6, 10, 200}, 5, 0.01, 2},
        {"no times", {}, 5, 0.01, 0},
    };
    for (const Case& c : cases) {
        const auto before = PathBeforeLapses({c.times}, {}, Model(c.y0), c.margin);
        ASSERT_EQ(before.size(), 1u) << c.what;
        EXPECT_EQ(before[0], c.before) << c.what;
    }
    // A series that follows a gap goes on from a level y0 does not decide.
    EXPECT_EQ(PathBeforeLapses({{6}, {6}}, {{}, {true, 1}}, Model(), 0.01), (std::vector<std::size_t>{1, 0}));
}

} // namespace
} // namespace torvale::fit
