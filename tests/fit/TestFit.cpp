#include "Batch.h"
#include "Fit.h"
#include "SimulateLike.h"
#include "Ties.h"
#include "TrialKernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace torvale::fit {
namespace {

// A data set simulated at known parameters (10 series of 100, its own seed) is fitted back: A
// exactly, since several pause-free reactions tie at it, and the stationary mean and a1/a0
// within a few per cent, about what 1,000 reactions can tell.
TEST(Fit, RecoversKnownParameters)
{
    const ModelParameters truths[] = {{5, 1, 1, 0.5, 0.5, 10, 5}, {3, 2, 1, 1, 0.3, 10, 2}};
    for (const ModelParameters& truth : truths) {
        const auto series = SimulateLike(truth, std::vector<std::size_t>(10, 100), 99, 1'000'000);
        ASSERT_TRUE(series);
        const FitResult fit = FitParticipant({"p", *series}, FitSettings{});
        const ModelParameters& e = fit.estimate;
        SCOPED_TRACE(truth.A);
        EXPECT_TRUE(fit.pinnedA);
        EXPECT_NEAR(e.A, truth.A, 1e-12 * truth.A); // the fastest reaction: A up to rounding
        EXPECT_EQ(e.M, 10);
        EXPECT_NEAR(e.A * (1 + e.a1 / e.a0), truth.A * (1 + truth.a1 / truth.a0), 0.02 * truth.A * (1 + truth.a1 / truth.a0));
        EXPECT_NEAR(e.a1 / e.a0, truth.a1 / truth.a0, 0.1 * truth.a1 / truth.a0);
        EXPECT_LT(fit.distance, 20); // about the number of features: a fit as close as chance allows
    }
}

// With a1 * A above M no reaction can be pause-free, and the times have no tie at A to pin it:
// the fit must own up to A being undecided, with points far along the line of equal stationary
// mean that fit as well, and intervals that hold them.
TEST(Fit, WithoutPauseFreeReactionsReportsTheRangeOfAThatFitsAsWell)
{
    const ModelParameters truth{5, 3, 1, 0.5, 0.5, 10, 5};
    const auto series = SimulateLike(truth, std::vector<std::size_t>(10, 100), 3, 1'000'000);
    ASSERT_TRUE(series);
    const FitResult fit = FitParticipant({"p", *series}, FitSettings{});
    EXPECT_FALSE(fit.pinnedA);
    EXPECT_NEAR(fit.estimate.A * (1 + fit.estimate.a1 / fit.estimate.a0), 20, 0.4);
    const Interval a = AlikeRange(fit)[0];
    EXPECT_LE(a.low, fit.estimate.A);
    EXPECT_GE(a.high, fit.estimate.A);
    EXPECT_GT(a.high, 1.2 * a.low) << a.low << " to " << a.high;

    const Interval narrow{fit.estimate.A * 0.99, fit.estimate.A * 1.01};
    std::array<Interval, 7> intervals{};
    intervals.fill(narrow);
    const Interval widened = Widened(intervals, fit)[0];
    EXPECT_EQ(widened.low, std::min(narrow.low, a.low));
    EXPECT_EQ(widened.high, std::max(narrow.high, a.high));
}

// The same times in milliseconds: the search's boxes and starts follow the size of the times, so
// the estimate taken back to seconds is the estimate of the times in seconds.
TEST(Fit, TheUnitOfTheTimesChangesNoFit)
{
    const ModelParameters truth{5, 3, 1, 0.5, 0.5, 10, 5};
    const auto seconds = *SimulateLike(truth, std::vector<std::size_t>(5, 100), 4, 1'000'000);
    auto milliseconds = seconds;
    for (auto& s : milliseconds)
        for (double& t : s)
            t *= 1000;
    const FitResult own = FitParticipant({"p", seconds}, FitSettings{});
    const FitResult other = FitParticipant({"p", milliseconds}, FitSettings{});
    ModelParameters back = other.estimate;
    back.A /= 1000;
    for (double ModelParameters::*rate : {&ModelParameters::a1, &ModelParameters::a0, &ModelParameters::c1, &ModelParameters::c0})
        back.*rate *= 1000;
    const auto simulated = SimulateLike(back, std::vector<std::size_t>(25, 100), FitSettings{}.seed, 1'000'000);
    ASSERT_TRUE(simulated);
    const double distance = Distance(Describe(seconds), DescribeReplicates(*simulated, 5), 500, 5);
    EXPECT_LT(distance, own.distance + AlikeDistance);
    EXPECT_NEAR(other.distance, distance, 1e-6 * distance) << "the distance is the same in any unit";
    EXPECT_NEAR(FittedStationaryMean(other) / 1000, FittedStationaryMean(own), 0.01 * FittedStationaryMean(own));
    // A power of ten apart, the search works on the same numbers: the same estimate, to rounding.
    EXPECT_NEAR(back.A, own.estimate.A, 1e-9 * own.estimate.A);
    EXPECT_NEAR(back.a0, own.estimate.a0, 1e-9 * own.estimate.a0);
    EXPECT_NEAR(back.y0, own.estimate.y0, 1e-9 * own.estimate.M);
}

// One fast guess among 1,000 reactions that tie at A: both methods still take A from the tie, and
// count the guess as stray.
TEST(Fit, AFastGuessIsStrayAndATheTiedTime)
{
    auto data = *SimulateLike({5, 1, 1, 0.5, 0.5, 10, 5}, std::vector<std::size_t>(10, 100), 17, 1'000'000);
    data[4][30] = 0.5;
    FitSettings quick;
    quick.profilePoints = 0;
    quick.globalEvaluations = 200;
    quick.localEvaluations = 100;
    quick.profiles = false;
    for (const FitMethod method : {FitMethod::Features, FitMethod::Likelihood}) {
        quick.method = method;
        const FitResult fit = FitParticipant({"p", data}, quick);
        EXPECT_TRUE(fit.pinnedA);
        EXPECT_NEAR(fit.estimate.A, 5, 1e-9);
        EXPECT_EQ(fit.strays, 1u);
        EXPECT_NEAR(StationaryMean(fit.estimate), 10, 0.3);
    }
}

// Times rounded to halves tie at the fastest by chance; the features fit does not take A from
// such ties, but from true ones, which rounding keeps.
TEST(Fit, ChanceTiesOfACoarseClockDoNotPinA)
{
    const auto rounded = [](std::vector<std::vector<double>> series) {
        for (auto& s : series)
            for (double& t : s)
                t = std::round(t * 2) / 2;
        return series;
    };
    FitSettings quick;
    quick.profilePoints = 0;
    quick.globalEvaluations = 200;
    quick.localEvaluations = 100;
    const auto noTies = rounded(*SimulateLike({4, 4, 1, 0.5, 0.5, 10, 5}, std::vector<std::size_t>(10, 100), 13, 1'000'000));
    ASSERT_EQ(Describe(noTies).tiedAtMinimum * 1000, 2); // two at the fastest, by chance
    EXPECT_FALSE(FitParticipant({"p", noTies}, quick).pinnedA);
    // 65 reactions free of pauses: 98 at 5 after rounding, 22 at 5.5.
    const auto ties = rounded(*SimulateLike({5, 1, 1, 0.2, 0.5, 10, 5}, std::vector<std::size_t>(10, 100), 13, 1'000'000));
    const FitResult tied = FitParticipant({"p", ties}, quick);
    EXPECT_TRUE(tied.pinnedA);
    EXPECT_EQ(tied.estimate.A, 5);
}

} // namespace
} // namespace torvale::fit

namespace torvale::fit {
namespace {

// The copies a fit simulates with a seed are the series torvale-sim runs with that seed.
TEST(SimulateLike, IsTheBatchRunOfTheSameSeed)
{
    const ModelParameters p{4, 2, 1, 0.7, 0.4, 10, 3};
    const auto copies = SimulateLike(p, {100, 100, 100}, 42, 1'000'000);
    ASSERT_TRUE(copies);
    sim::BatchSettings settings{.params = p, .reactions = 100, .series = 3, .seed = 42, .threads = 2};
    settings.output = sim::Output::Records;
    std::vector<sim::Record> records;
    const auto result = sim::RunBatch(settings, [&records](std::string_view bytes) {
        const std::size_t at = records.size();
        records.resize(at + bytes.size() / sizeof(sim::Record));
        std::memcpy(records.data() + at, bytes.data(), bytes.size());
        return true;
    });
    ASSERT_TRUE(result.outcome.Ok()) << result.outcome.Why();
    ASSERT_EQ(records.size(), 300u);
    for (const sim::Record& r : records)
        EXPECT_EQ(r.reactionTime, (*copies)[static_cast<std::size_t>(r.series - 1)][static_cast<std::size_t>(r.reaction - 1)]);
}

} // namespace
} // namespace torvale::fit
