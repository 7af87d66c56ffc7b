#include "Features.h"
#include "SimulateLike.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace torvale::fit {
namespace {

TEST(Features, OfTwoShortSeries)
{
    const Features f = Describe({{1, 2, 3}, {4, 5}});
    EXPECT_DOUBLE_EQ(f.mean, 3);
    EXPECT_DOUBLE_EQ(f.standardDeviation, std::sqrt(2.5));
    const std::array<double, 5> quantiles{1.4, 2.2, 3, 3.8, 4.6};
    for (std::size_t q = 0; q < quantiles.size(); ++q)
        EXPECT_DOUBLE_EQ(f.quantiles[q], quantiles[q]) << q;
    EXPECT_DOUBLE_EQ(f.lag1, 0.4); // (1,2), (2,3), (4,5) about 3; never across series
    EXPECT_DOUBLE_EQ(f.firstFive, 3);
    EXPECT_EQ(f.minimum, 1);
    EXPECT_DOUBLE_EQ(f.tiedAtMinimum, 0.2);
}

TEST(Features, TiesAtTheMinimumAndFirstFiveOfLongerSeries)
{
    const Features f = Describe({{5, 5 * (1 + 1e-15), 7, 9, 9, 100}, {}, {5 * (1 + 1e-6)}});
    EXPECT_DOUBLE_EQ(f.tiedAtMinimum, 2.0 / 7); // equal up to rounding, not merely close
    EXPECT_DOUBLE_EQ(f.firstFive, (5 + 5 * (1 + 1e-15) + 7 + 9 + 9 + 5 * (1 + 1e-6)) / 6.0);
    EXPECT_EQ(Describe({}).mean, 0);
}

// Simulated data made of several replicates of the observed size: their fastest reactions are
// compared one replicate at a time, the rest over all of them.
TEST(Features, ReplicatesKeepTheirOwnFastest)
{
    const Features f = DescribeReplicates({{3, 4}, {5, 6}, {1, 9}, {2, 2}}, 2);
    EXPECT_DOUBLE_EQ(f.mean, 4);
    EXPECT_DOUBLE_EQ(f.minimum, 2);               // of 3 and 1
    EXPECT_DOUBLE_EQ(f.minimumSpread, std::sqrt(2.0));
    EXPECT_DOUBLE_EQ(f.tiedAtMinimum, 0.25);      // a quarter of each
    EXPECT_EQ(DescribeReplicates({{3, 4}, {1}}, 2).minimum, 1); // a single replicate as it is
}

const ModelParameters Defaults{5, 1, 1, 0.5, 0.5, 10, 5};

TEST(SimulateLike, SameSeedSameSeriesOfTheGivenLengths)
{
    const auto a = SimulateLike(Defaults, {100, 3, 0, 50}, 11, 1'000'000);
    const auto b = SimulateLike(Defaults, {100, 3, 0, 50}, 11, 1'000'000);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    ASSERT_EQ(a->size(), 4u);
    EXPECT_EQ((*a)[0].size(), 100u);
    EXPECT_TRUE((*a)[2].empty());
    EXPECT_NE((*a)[0], *SimulateLike(Defaults, {100}, 12, 1'000'000)->begin());
    for (const auto& series : *a)
        for (const double t : series)
            EXPECT_GE(t, Defaults.A * (1 - 1e-12)); // no reaction is faster than its work
}

// Every reaction time is A (1 + a1/a0) less the rise of its level over a0, so the mean of a
// series of R lies within M / (a0 R) of the stationary mean: the levels are carried.
TEST(SimulateLike, SeriesCarryTheirLevels)
{
    const auto series = SimulateLike(Defaults, {2000, 2000}, 3, 1'000'000);
    ASSERT_TRUE(series);
    for (const auto& s : *series) {
        double sum = 0;
        for (const double t : s)
            sum += t;
        EXPECT_LE(std::abs(sum / 2000 - 10), 10 / 2000.0);
    }
}

// Common random numbers: scaling the levels, which changes no reaction time, gives the same
// times from the same seed, on the wider path too.
TEST(SimulateLike, ScaledLevelsGiveTheSameTimes)
{
    const auto plain = SimulateLike(Defaults, {200}, 5, 1'000'000);
    for (const double k : {1e-300, 1e250}) {
        const ModelParameters scaled{5, k, k, 0.5, 0.5 * k, 10 * k, 5 * k};
        const auto times = SimulateLike(scaled, {200}, 5, 1'000'000);
        ASSERT_TRUE(times) << k;
        for (std::size_t i = 0; i < 200; ++i)
            EXPECT_NEAR((*times)[0][i], (*plain)[0][i], 1e-9 * (*plain)[0][i]) << k;
    }
}

// Nothing, and the reason with its place, which a fit's failure passes on.
TEST(SimulateLike, FailingTrialsGiveNothingAndSayWhy)
{
    ModelParameters runaway = Defaults;
    runaway.c1 = 1e300; // work phases vanish
    std::string why;
    EXPECT_FALSE(SimulateLike(runaway, {5, 5}, 1, 100, &why));
    EXPECT_EQ(why, "series 1, reaction 1: no reaction time after 100 passes");
    const ModelParameters overflowing{5, 1e-300, 1, 0.5, 0.5, 1e10, 5};
    why.clear();
    EXPECT_FALSE(SimulateLike(overflowing, {1000}, 1, 1'000'000, &why));
    EXPECT_FALSE(why.empty());
}

} // namespace
} // namespace torvale::fit
