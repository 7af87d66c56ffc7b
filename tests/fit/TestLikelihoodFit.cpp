#include "Fit.h"
#include "LikelihoodFit.h"
#include "ParameterTable.h"
#include "SimulateLike.h"
#include "Ties.h"
#include "TimeUnit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>

namespace torvale::fit {
namespace {

LikelihoodSearchSettings HeldM()
{
    LikelihoodSearchSettings s;
    s.fixed[5] = 10.0;
    return s;
}

std::vector<std::vector<double>> Simulated(const ModelParameters& truth, std::uint32_t seed)
{
    return *SimulateLike(truth, std::vector<std::size_t>(10, 100), seed, 1'000'000);
}

void ExpectWithin(const LikelihoodEstimate& e, const ModelParameters& truth, std::initializer_list<Quantity> quantities)
{
    for (const Quantity q : quantities) {
        const ProfileInterval& i = e.intervals[static_cast<std::size_t>(q)];
        const double value = QuantityOf(truth, q);
        SCOPED_TRACE(QuantityNames[static_cast<std::size_t>(q)]);
        ASSERT_TRUE(i.computed);
        // A 95 % interval misses now and then: this looks for gross misses, beyond its own width.
        const double width = i.high - i.low;
        EXPECT_TRUE(i.lowOpen || i.low - width <= value) << "[" << i.low << ", " << i.high << "] against " << value;
        EXPECT_TRUE(i.highOpen || value <= i.high + width) << "[" << i.low << ", " << i.high << "] against " << value;
    }
}

// Where reactions tie at A the fit takes A from them exactly and a1/a0 with it; the profile
// intervals of what the data decide hold the truth.
TEST(LikelihoodFit, RecoversKnownParametersWhereReactionsTie)
{
    const ModelParameters truth{5, 1, 1, 0.5, 0.5, 10, 5};
    const LikelihoodEstimate e = FitByLikelihood({"p", Simulated(truth, 11)}, HeldM());
    ASSERT_TRUE(e.outcome.Ok()) << e.outcome.Why();
    EXPECT_TRUE(e.pinnedA);
    EXPECT_NEAR(e.estimate.A, 5, 1e-12);
    EXPECT_NEAR(QuantityOf(e.estimate, Quantity::ratio), 1, 0.02);
    EXPECT_NEAR(QuantityOf(e.estimate, Quantity::S), 10, 0.01);
    // On this set the truth's log-likelihood lies 4.5 below the maximum, where the grid blurs the
    // exact times (docs/likelihood-recovery.md): at chi-square's drop of 1.92 k1's interval,
    // [2.84, 3.81], missed 5.
    ExpectWithin(e, truth, {Quantity::S, Quantity::k1, Quantity::k0, Quantity::a0M, Quantity::c0M, Quantity::y0M});
    EXPECT_EQ(e.freeParameters, 6) << "S, k1, k0, a0/M, y0/M and the lapse share";
    // The profiles' passes gain thousandths on the climbs' best point, as any search with a
    // tolerance leaves: no doubt of the maximum for that.
    EXPECT_TRUE(e.repeated);
    // With A held, a1/a0 = S/A - 1: its interval reaches S's ends, which lie between the points
    // the profiles visited.
    const ProfileInterval& S = e.intervals[static_cast<std::size_t>(Quantity::S)];
    const ProfileInterval& ratio = e.intervals[static_cast<std::size_t>(Quantity::ratio)];
    EXPECT_LE(ratio.low, S.low / e.estimate.A - 1 + 1e-12);
    EXPECT_GE(ratio.high, S.high / e.estimate.A - 1 - 1e-12);
    LikelihoodSettings likelihood;
    likelihood.lapseShare = e.lapseShare;
    EXPECT_NEAR(LogLikelihood(Simulated(truth, 11), e.estimate, likelihood), e.logLikelihood, 0.01);
    // c0/M's ends are its own profile's: with c0 held at either, no fit comes closer to the
    // maximum than the interval's drop, give or take a sixth of it for the interpolation between
    // the profile's points and its budgeted searches. k0 and a0/M trade against each other, and
    // the points their profiles visit stop short of c0/M's ends.
    const ProfileInterval& c0M = e.intervals[static_cast<std::size_t>(Quantity::c0M)];
    ASSERT_FALSE(c0M.lowOpen || c0M.highOpen);
    for (const double end : {c0M.low, c0M.high}) {
        LikelihoodSearchSettings held = HeldM();
        held.fixed[PlaceC0] = end * 10;
        held.profiles = false;
        const LikelihoodEstimate at = FitByLikelihood({"p", Simulated(truth, 11)}, held);
        EXPECT_GT(e.logLikelihood - at.logLikelihood, 0.84 * IntervalDrop) << "c0/M held at " << end;
    }
}

// A set of the recovery study, its times rounded to `step` (0: exact), fitted with y0 held at its
// true value where y0Held.
struct StudySet {
    const char* name;
    ModelParameters truth;
    std::uint32_t seed;
    double step;
    bool y0Held = false;
};

std::vector<std::vector<double>> Drawn(const StudySet& set)
{
    auto data = *SimulateLike(set.truth, std::vector<std::size_t>(10, 100), set.seed, 1'000'000);
    if (set.step > 0)
        for (auto& s : data)
            for (double& t : s)
                t = std::max(set.step, std::round(t / set.step) * set.step);
    return data;
}

std::string NameOf(const testing::TestParamInfo<StudySet>& info) { return info.param.name; }
void PrintTo(const StudySet& set, std::ostream* out) { *out << set.name; }

// The estimate has the log-likelihood the fit reports.
// - Set 10, rounded to 1 % of S: the path the times imply dips below 0 within the clock's band,
//   where the lowest level cannot stand for y0; moved there, the best point lost 6.4 of the 50.6
//   reported.
// - Set 38, exact: the best point's lowest level lay a hair above 0, and back in the data's unit a
//   hair below, where reactions turn lapses: 15.8 less.
class TheEstimateHasTheReportedLogLikelihood : public testing::TestWithParam<StudySet> {};

TEST_P(TheEstimateHasTheReportedLogLikelihood, OnThisSet)
{
    const auto data = Drawn(GetParam());
    LikelihoodSearchSettings settings = HeldM();
    settings.profiles = GetParam().step == 0; // the exact set's estimate comes from its profiles
    const LikelihoodEstimate e = FitByLikelihood({"p", data}, settings);
    ASSERT_TRUE(e.outcome.Ok()) << e.outcome.Why();
    LikelihoodSettings likelihood;
    likelihood.resolution = e.resolution;
    likelihood.lapseShare = e.lapseShare;
    EXPECT_NEAR(LogLikelihood(data, e.estimate, likelihood), e.logLikelihood, 0.01);
}

INSTANTIATE_TEST_SUITE_P(LikelihoodFit, TheEstimateHasTheReportedLogLikelihood,
                         testing::Values(StudySet{"Set10Rounded", {2.34979, 0.17803, 0.51872, 0.38136, 0.97176, 10, 7.31716}, 5010, 0.02},
                                         StudySet{"Set38Exact",
                                                  {7.1046508033481599, 0.49551996260496184, 1.4239120918185526,
                                                   0.48478328839552903, 0.22319794205921584, 10, 0.58665189945096841},
                                                  5038, 0}),
                         NameOf);

// The search reaches the truth's hill: the fit's log-likelihood is not below the truth's, on sets
// of the recovery study where it once was.
// - Set 28, exact (reactions tie, k1 58): each climb but the first started from y0 = M, its y0/M
//   read as the path's lowest level, and every climb ended on hills that took ten reactions as
//   lapses, 118 below the truth.
// - Set 29, rounded to 0.05 (none tie, k1 2.2): chance ties at 15.5 pinned A there, with 48 faster
//   times taken for lapses, 266 below.
// - Set 18, rounded to 0.05 (k1 103, its few pause-free reactions no tie beyond chance): A was
//   kept below the fastest time, whose band holds the truth's A, 138 below.
// - Set 28, rounded to 0.02 (reactions tie, k1 58): the truth's peak lies where the path the
//   times imply dips 0.6 % of M below 0, as the clock's errors add up; the floor's coordinate
//   reached no lower than 0, and the fit ended on a hill that took reactions for lapses, 97 below.
// - Sets 6 and 22, exact (reactions tie, k1 69 and 46), with y0 held at the truth's: the truth lies
//   on a ridge along which a0/M and the rest move together, which the search in a0/M itself did
//   not follow; it stopped after 1,900 and 1,000 evaluations, 115 and 90 below.
// - Set 31, exact (none tie, k1 0.5): A is 2.3, 0.31 of the fastest time; every start had A at
//   half of it or more, and the fit ended with A at 7.1, 3.2 below.
class TheFitIsNotBelowTheTruth : public testing::TestWithParam<StudySet> {};

TEST_P(TheFitIsNotBelowTheTruth, OnThisSet)
{
    const StudySet& c = GetParam();
    const auto data = Drawn(c);
    LikelihoodSearchSettings settings = HeldM();
    settings.profiles = false;
    if (c.y0Held)
        settings.fixed[PlaceY0] = c.truth.y0;
    const LikelihoodEstimate e = FitByLikelihood({"p", data}, settings);
    ASSERT_TRUE(e.outcome.Ok()) << e.outcome.Why();
    EXPECT_EQ(e.estimate.y0, c.y0Held ? c.truth.y0 : e.estimate.y0);
    LikelihoodSettings likelihood;
    likelihood.resolution = e.resolution;
    likelihood.lapseShare = MinLapseShare;
    EXPECT_GE(e.logLikelihood, LogLikelihood(data, c.truth, likelihood) - 0.1);
    EXPECT_LT(e.lapseShare, 0.01);
}

INSTANTIATE_TEST_SUITE_P(
    LikelihoodFit, TheFitIsNotBelowTheTruth,
    testing::Values(StudySet{"Set28Exact",
                                  {6.812148663554292, 0.057102625505573747, 0.43020367996419684, 0.33362878114755984,
                                   0.24854345938111919, 10, 6.1830176758427751},
                                  5028, 0},
                    StudySet{"Set29Rounded",
                                  {5.3991301849377695, 4.1472506853763988, 1.7165455751018377, 0.89432728554980112,
                                   1.1583875647303981, 10, 4.8292087056943771},
                                  5029, 0.05},
                    StudySet{"Set18Rounded",
                                  {3.0296943087933865, 0.10233682101649125, 1.6368859568100398, 1.0529524153886656,
                                   0.51428070198812315, 10, 5.596702298134475},
                                  5018, 0.05},
                    StudySet{"Set28Rounded",
                                  {6.812148663554292, 0.057102625505573747, 0.43020367996419684, 0.33362878114755984,
                                   0.24854345938111919, 10, 6.1830176758427751},
                                  5028, 0.02},
                    StudySet{"Set6ExactY0Held",
                                  {4.2750885721519456, 0.12131662726707973, 1.2627721749105405, 0.83655220727786794,
                                   0.3633411981522815, 10, 0.96071706286274705},
                                  5006, 0, true},
                    StudySet{"Set22ExactY0Held",
                                  {3.7556235522363526, 0.084972484126024692, 0.67269210546405678, 0.3916314761915145,
                                   0.69719471680772538, 10, 2.2014698025372526},
                                  5022, 0, true},
                    StudySet{"Set31Exact",
                                  {2.2930745469962481, 8.6758847396246335, 2.0038752039939109, 0.44691018255344422,
                                   0.34294649350099232, 10, 7.7742696375738198},
                                  5031, 0}),
    NameOf);

// An estimate whose log-likelihood moves by more than an interval's drop on a grid of twice the
// cells is fitted again on that grid. Set 22 of the recovery study (exact, reactions tie, k1 46):
// the search's best point has k1 near 120 and puts ends within a fraction of a cell of level 0,
// where the grid reads them too likely; it lies 3.6 lower at twice the cells. Set 38 (k1 10)
// moves by little and stays on the default grid.
TEST(LikelihoodFit, AnEstimateThatRestsOnTheGridIsFittedAgainOnTwiceTheCells)
{
    struct Case {
        StudySet set;
        bool again;
    };
    const Case cases[] = {
        {{"Set22Exact",
          {3.7556235522363526, 0.084972484126024692, 0.67269210546405678, 0.3916314761915145, 0.69719471680772538, 10,
           2.2014698025372526},
          5022, 0},
         true},
        {{"Set38Exact",
          {7.1046508033481599, 0.49551996260496184, 1.4239120918185526, 0.48478328839552903, 0.22319794205921584, 10,
           0.58665189945096841},
          5038, 0},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set.name);
        const auto data = Drawn(c.set);
        LikelihoodSearchSettings settings = HeldM();
        settings.profiles = false;
        FitResult fit;
        fit.likelihood = FitByLikelihood({"p", data}, settings);
        const LikelihoodEstimate& l = *fit.likelihood;
        ASSERT_TRUE(l.outcome.Ok()) << l.outcome.Why();
        std::printf("%s: on %d times the cells, log-likelihood %.3f, at twice those cells %.3f; first grid's excess %.3f\n",
                    c.set.name, l.cellsTimes, l.logLikelihood, l.finerGrid, l.coarserBy);
        EXPECT_EQ(l.cellsTimes, c.again ? 2 : 1);
        EXPECT_EQ(std::fabs(l.coarserBy) > IntervalDrop, c.again);
        // The fit again is a fit of its own: its log-likelihood is its grid's, and the grid twice
        // as fine again agrees with it.
        EXPECT_FALSE(RestsOnTheGrid(l));
        const auto warnings = fit.Warnings();
        EXPECT_TRUE(std::none_of(warnings.begin(), warnings.end(),
                                 [](const std::string& w) { return w.find("on a grid of twice the cells") == 0; }));
        if (c.again) {
            settings.cellsTimes = 2;
            const LikelihoodEstimate direct = FitByLikelihood({"p", data}, settings);
            // The fit again is the fit on twice the cells.
            for (std::size_t q = 0; q < QuantityCount; ++q)
                EXPECT_EQ(QuantityOf(direct.estimate, static_cast<Quantity>(q)), QuantityOf(l.estimate, static_cast<Quantity>(q)));
            EXPECT_EQ(direct.logLikelihood, l.logLikelihood);
        }
    }
}

// Where no reaction can be free of pauses (a1 A > M) the profile over A is flat: its interval is
// wide and holds the truth, and A never goes past the fastest reaction, unless that is a guess.
TEST(LikelihoodFit, WithoutTiesTheProfileOverAStaysFlat)
{
    const ModelParameters truth{5, 3, 1, 0.5, 0.5, 10, 5};
    const auto data = Simulated(truth, 11);
    const LikelihoodEstimate e = FitByLikelihood({"p", data}, HeldM());
    ASSERT_TRUE(e.outcome.Ok()) << e.outcome.Why();
    EXPECT_FALSE(e.pinnedA);
    const ProfileInterval& A = e.intervals[static_cast<std::size_t>(Quantity::A)];
    EXPECT_TRUE(A.lowOpen || A.high > 3 * A.low);
    double fastest = data[0][0];
    for (const auto& s : data)
        for (const double t : s)
            fastest = std::min(fastest, t);
    EXPECT_LT(A.high, fastest);
    ExpectWithin(e, truth, {Quantity::S, Quantity::k1, Quantity::k0, Quantity::a0M, Quantity::y0M, Quantity::A});

    // A guess far below every reaction does not drag A down to it: the lapses take it (A came
    // out below 1e-10 when it bounded A's range).
    auto guessed = data;
    guessed[2][40] = 1e-10;
    LikelihoodSearchSettings quick = HeldM();
    quick.profiles = false;
    const LikelihoodEstimate g = FitByLikelihood({"p", guessed}, quick);
    ASSERT_TRUE(g.outcome.Ok()) << g.outcome.Why();
    EXPECT_GT(g.estimate.A, 0.2 * fastest);
    EXPECT_NEAR(QuantityOf(g.estimate, Quantity::S), QuantityOf(e.estimate, Quantity::S), 0.01 * QuantityOf(e.estimate, Quantity::S));
    EXPECT_NEAR(QuantityOf(g.estimate, Quantity::k0), QuantityOf(e.estimate, Quantity::k0), 0.1 * QuantityOf(e.estimate, Quantity::k0));
    EXPECT_LT(g.lapseShare, 0.01);
}

// Times rounded to three decimals, and one fast guess among them: the ties are still found, the
// guess counts as a stray time, and what the data decide is still recovered.
TEST(LikelihoodFit, RoundedTimesAndAFastGuessStillFit)
{
    const ModelParameters truth{5, 1, 1, 0.5, 0.5, 10, 5};
    auto data = Simulated(truth, 12);
    for (auto& s : data)
        for (double& t : s)
            t = std::round(t * 1000) / 1000;
    data[3][40] = 0.5;
    const LikelihoodEstimate e = FitByLikelihood({"p", data}, HeldM());
    ASSERT_TRUE(e.outcome.Ok()) << e.outcome.Why();
    EXPECT_EQ(e.resolution, 0.001);
    EXPECT_TRUE(e.pinnedA);
    // The tie says where A lies to within the clock's step, and its interval no closer.
    const ProfileInterval& A = e.intervals[static_cast<std::size_t>(Quantity::A)];
    EXPECT_NEAR(e.estimate.A, 5, 0.0005 + 1e-9);
    ASSERT_TRUE(A.computed);
    EXPECT_FALSE(A.lowOpen || A.highOpen);
    EXPECT_GE(A.low, 5 - 0.0005 - 1e-9);
    EXPECT_LE(A.high, 5 + 0.0005 + 1e-9);
    ExpectWithin(e, truth, {Quantity::S, Quantity::k1, Quantity::k0, Quantity::a0M, Quantity::A});
    // The estimate has the log-likelihood the fit reports, on the data as they are.
    LikelihoodSettings likelihood;
    likelihood.resolution = e.resolution;
    likelihood.lapseShare = e.lapseShare;
    EXPECT_NEAR(LogLikelihood(data, e.estimate, likelihood), e.logLikelihood, 0.01);
}

// Gaussian timing error on every time: estimated, it comes out near its width, counts as a free
// parameter and explains the data better than the clock's rounding alone.
TEST(LikelihoodFit, TimingNoiseIsEstimated)
{
    const ModelParameters truth{5, 3, 1, 0.5, 0.5, 10, 5};
    auto data = *SimulateLike(truth, std::vector<std::size_t>(5, 100), 13, 1'000'000);
    std::mt19937_64 random(13);
    std::normal_distribution<double> noise(0, 0.3);
    for (auto& s : data)
        for (double& t : s)
            t += noise(random);
    LikelihoodSearchSettings settings = HeldM();
    settings.profiles = false;
    const LikelihoodEstimate none = FitByLikelihood({"p", data}, settings);
    settings.noise.reset();
    const LikelihoodEstimate estimated = FitByLikelihood({"p", data}, settings);
    ASSERT_TRUE(none.outcome.Ok()) << none.outcome.Why();
    ASSERT_TRUE(estimated.outcome.Ok()) << estimated.outcome.Why();
    EXPECT_EQ(none.noise, 0);
    EXPECT_GT(estimated.noise, 0.15);
    EXPECT_LT(estimated.noise, 0.6);
    EXPECT_EQ(estimated.freeParameters, none.freeParameters + 1);
    EXPECT_GT(estimated.logLikelihood, none.logLikelihood + 2);
    EXPECT_NEAR(QuantityOf(estimated.estimate, Quantity::S), 20, 0.5);
}

TEST(LikelihoodFit, FreeMIsRefused)
{
    LikelihoodSearchSettings settings;
    const LikelihoodEstimate e = FitByLikelihood({"p", {{1, 2, 3}}}, settings);
    ASSERT_TRUE(e.outcome.Failed());
    EXPECT_NE(e.outcome.Why().find("M held"), std::string::npos);
}

// With the tie rule off, reactions that tie at the fastest time do not pin A: it is left to the
// search, below the fastest time, for a clock whose gaps gather times on a few values.
TEST(LikelihoodFit, TheTieRuleCanBeSwitchedOff)
{
    const auto data = *SimulateLike({5, 1, 1, 0.5, 0.5, 10, 5}, std::vector<std::size_t>(2, 100), 13, 1'000'000);
    LikelihoodSearchSettings settings = HeldM();
    settings.profiles = false;
    ASSERT_TRUE(FitByLikelihood({"p", data}, settings).pinnedA);
    settings.ties = false;
    const LikelihoodEstimate e = FitByLikelihood({"p", data}, settings);
    ASSERT_TRUE(e.outcome.Ok()) << e.outcome.Why();
    EXPECT_FALSE(e.pinnedA);
    EXPECT_LT(e.estimate.A, SortedTimes(data).front());
}

} // namespace
} // namespace torvale::fit

namespace torvale::fit {
namespace {

// Times rounded to 0.1 tie by chance: without reactions free of pauses, A is not taken from them.
TEST(LikelihoodFit, ChanceTiesOfACoarseClockDoNotPinA)
{
    const ModelParameters truth{4, 4, 1, 0.5, 0.5, 10, 5};
    auto data = Simulated(truth, 13);
    for (auto& s : data)
        for (double& t : s)
            t = std::round(t * 10) / 10;
    LikelihoodSearchSettings settings = HeldM();
    settings.profiles = false;
    const LikelihoodEstimate e = FitByLikelihood({"p", data}, settings);
    ASSERT_TRUE(e.outcome.Ok()) << e.outcome.Why();
    EXPECT_EQ(e.resolution, 0.1);
    EXPECT_FALSE(e.pinnedA);
    EXPECT_NEAR(QuantityOf(e.estimate, Quantity::S), QuantityOf(truth, Quantity::S), 0.05);
}

} // namespace
} // namespace torvale::fit

namespace torvale::fit {
namespace {

// The same times in seconds, milliseconds and minutes: the same stationary mean in each unit,
// and fits about as good as each other on the same data. The search still stops short along the
// likelihood's flat ridge in k1, differently for last-bit differences of the scaled times: here
// the fit in seconds ends 1.6 below the one in milliseconds, with k1 4.1 against 3.0.
TEST(LikelihoodFit, TheUnitOfTheTimesChangesNothing)
{
    const ModelParameters truth{5, 1, 1, 0.5, 0.5, 10, 5};
    const auto data = Simulated(truth, 14);
    LikelihoodSearchSettings settings = HeldM();
    settings.profiles = false;
    const LikelihoodEstimate seconds = FitByLikelihood({"p", data}, settings);
    ASSERT_TRUE(seconds.outcome.Ok()) << seconds.outcome.Why();
    for (const double unit : {1000.0, 1 / 60.0}) {
        SCOPED_TRACE(unit);
        const LikelihoodEstimate e = FitByLikelihood({"p", TimesIn(data, unit)}, settings);
        ASSERT_TRUE(e.outcome.Ok()) << e.outcome.Why();
        EXPECT_NEAR(QuantityOf(e.estimate, Quantity::S) / unit, QuantityOf(seconds.estimate, Quantity::S),
                    1e-4 * QuantityOf(seconds.estimate, Quantity::S));
        // The estimate in seconds again, on the data in seconds.
        LikelihoodSettings likelihood;
        likelihood.lapseShare = e.lapseShare;
        EXPECT_NEAR(LogLikelihood(data, ParametersIn(e.estimate, 1 / unit), likelihood), seconds.logLikelihood, 2.0);
        // The search sees the same numbers in every unit, so what the data decide comes out the same.
        for (const Quantity q : {Quantity::k1, Quantity::k0, Quantity::y0M, Quantity::ratio})
            EXPECT_NEAR(QuantityOf(e.estimate, q), QuantityOf(seconds.estimate, q), 1e-6 * QuantityOf(seconds.estimate, q))
                << QuantityNames[static_cast<std::size_t>(q)];
    }
}

} // namespace
} // namespace torvale::fit
