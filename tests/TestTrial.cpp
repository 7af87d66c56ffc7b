/*
 * Runs whole trials of the Simulation against a recording window and checks the points, log lines,
 * axes and state they leave. Most tests script the variates, so each level and duration can be
 * worked out by hand: a pass draws one variate for its work phase and one for its pause. The work
 * times add up in asom until they reach A, which ends the trial, and the level there is carried to
 * the next start. The tests at the end draw from the seeded generator instead, to cover many
 * reactions and parameters at the ends of the double range.
 */
#include "Simulation.h"

#include "RecordingWindow.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>

namespace torvale {
namespace {

using testing::Point;
using testing::RecordingWindow;
using testing::ScriptedVariates;
using enum EditBox;
using enum Series;

// A window as just created, fed the given variates over and over.
struct Trial : ::testing::Test {
    // Must stay declared before simulation, which is built from it: members are initialised in the
    // order of declaration.
    RecordingWindow window;
    Simulation simulation{window};
    ScriptedVariates variates{{0.5, 0.25}};

    void SetUp() override
    {
        // The seed does not matter here, as the variates come from the script set next.
        simulation.FormCreate(0);
        simulation.SetVariateSource(&variates);
    }
    void Feed(std::vector<double> values)
    {
        // Assigns into the same object, so the pointer the simulation was given stays good and its
        // next draw comes from the new values.
        variates = ScriptedVariates(std::move(values));
    }
    // Presses start and returns the text of the Failure it throws. The text is copied into the
    // result before the exception is gone.
    std::string FailureOfStart()
    {
        try {
            simulation.ButtonBeginClick();
        } catch (const Failure& failure) {
            return failure.what();
        }
        return "no failure";
    }
    const TrialState& State() const { return simulation.State(); }
};

TEST_F(Trial, WorkedExampleFirstReaction)
{
    // With M = 10, a1 = 1 and c1 = 0.5 the work exponent is 1 / (0.5 * 10) = 0.2, so the first
    // work phase lifts the level from 5 to 5 + (10 - 5) * (1 - 0.5^0.2) = 5.647. The pause
    // exponent is a0 / c0 = 2, so the level then falls to 5.647 * 0.25^2 = 0.353.
    ASSERT_TRUE(simulation.RunTrial());

    EXPECT_EQ(State().N, 5);
    // Two for each of the five passes: the last pass draws its pause variate too, though that
    // pause is taken back.
    EXPECT_EQ(variates.Drawn(), 10u);
    // The fifth work phase would last 1.283 and bring asom to 5.744. The 0.744 beyond A = 5 is cut
    // off, so it adds only 0.539 to the time and to the level.
    EXPECT_NEAR(State().Subtotal, 14.375298932074868, 1e-12);
    EXPECT_NEAR(State().YCarry, 0.6247010679251348, 1e-12);
    EXPECT_NEAR(State().asom, 5.744316173961911, 1e-12); // never cut
    // The mean is A * (1 + a1 / a0) = 5 * 2, and the axis reaches to twice that.
    EXPECT_EQ(State().StationaryMean, 10.0);
    EXPECT_EQ(State().RtAxisMax, 20.0);

    const auto& trajectory = window.Points(Series1);
    // The start point and two points for each of the five passes.
    ASSERT_EQ(trajectory.size(), 11u);
    EXPECT_EQ(trajectory[0].x, 0.0);
    EXPECT_EQ(trajectory[0].y, 5.0);
    EXPECT_NEAR(trajectory[1].y, 5.647247, 1e-6);
    EXPECT_NEAR(trajectory[2].x, 5.941541, 1e-6);
    EXPECT_NEAR(trajectory[2].y, 0.352953, 1e-6);
    // the crossing point twice: the pause after it is taken back
    EXPECT_NEAR(trajectory[10].x, trajectory[9].x, 4 * DBL_EPSILON * trajectory[9].x);
    EXPECT_EQ(trajectory[10].y, trajectory[9].y);
    EXPECT_EQ(trajectory[10].y, State().YCarry);

    // Series5 marks the ends of the work phases and Series6 those of the pauses. The pass that
    // reaches A adds to neither, which leaves four of each.
    ASSERT_EQ(window.Points(Series5).size(), 4u);
    ASSERT_EQ(window.Points(Series6).size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(window.Points(Series5)[i].x, trajectory[1 + 2 * i].x);
        EXPECT_EQ(window.Points(Series6)[i].x, trajectory[2 + 2 * i].x);
        EXPECT_EQ(window.Points(Series5)[i].y, 0.0);
        EXPECT_EQ(window.Points(Series6)[i].y, 0.0);
    }

    // K=1 is a work phase and K=2 a pause. YValue stays 0 until the line that reaches A, where it
    // shows the carry level; no pause line follows, so five passes give nine lines.
    EXPECT_EQ(window.log, (std::vector<std::string>{
        "N=     1 K=     1 Y-Begin=5.000 Y-End=5.647 WTerm=0.647 Subtotal=0.647 YValue=0.000 asom=0.647",
        "N=     1 K=     2 Y-Begin=5.647 Y-End=0.353 DTerm=5.294 Subtotal=5.942 YValue=0.000 asom=0.647",
        "N=     2 K=     1 Y-Begin=0.353 Y-End=1.602 WTerm=1.249 Subtotal=7.190 YValue=0.000 asom=1.896",
        "N=     2 K=     2 Y-Begin=1.602 Y-End=0.100 DTerm=1.502 Subtotal=8.692 YValue=0.000 asom=1.896",
        "N=     3 K=     1 Y-Begin=0.100 Y-End=1.382 WTerm=1.282 Subtotal=9.974 YValue=0.000 asom=3.178",
        "N=     3 K=     2 Y-Begin=1.382 Y-End=0.086 DTerm=1.295 Subtotal=11.269 YValue=0.000 asom=3.178",
        "N=     4 K=     1 Y-Begin=0.086 Y-End=1.370 WTerm=1.283 Subtotal=12.552 YValue=0.000 asom=4.461",
        "N=     4 K=     2 Y-Begin=1.370 Y-End=0.086 DTerm=1.284 Subtotal=13.836 YValue=0.000 asom=4.461",
        "N=     5 K=     1 Y-Begin=0.086 Y-End=0.625 WTerm=0.539 Subtotal=14.375 YValue=0.625 asom=5.744",
    }));
    EXPECT_EQ(State().LogLine, window.log.back());
}

TEST_F(Trial, WorkedExampleSecondReactionStartsFromTheCarryLevel)
{
    simulation.ButtonBeginClick();
    const double carry = State().YCarry;
    // Starts the script afresh, so that only the starting level differs from the first reaction.
    Feed({0.5, 0.25});
    simulation.ButtonBeginClick();

    EXPECT_EQ(window.Points(Series1).front().y, carry);
    EXPECT_EQ(State().N, 4);
    EXPECT_NEAR(State().Subtotal, 9.315513270323988, 1e-12);
    // Four passes give 2 * 4 - 1 lines; those of the first reaction were cleared at the start.
    EXPECT_EQ(window.log.size(), 7u);
    EXPECT_EQ(window.log.back(),
              "N=     4 K=     1 Y-Begin=0.086 Y-End=1.309 WTerm=1.224 Subtotal=9.316 YValue=1.309 asom=5.060");
}

TEST_F(Trial, CommaSeparatorInLogLines)
{
    // Once the separator is a comma, 0.5 written with a point would be refused.
    window.SetBox(EditC1, "0,5");
    window.SetBox(EditC0, "0,5");
    simulation.SetDecimalSeparator(",");
    ASSERT_TRUE(simulation.RunTrial());
    EXPECT_EQ(window.log.front(),
              "N=     1 K=     1 Y-Begin=5,000 Y-End=5,647 WTerm=0,647 Subtotal=0,647 YValue=0,000 asom=0,647");
}

TEST_F(Trial, FirstWorkPhasePastAEndsAtTheCutPoint)
{
    window.SetBox(EditAcrit, "2");
    // A variate of 0 gives the longest work phase, (10 - 5) / 1 = 5, which is cut to A = 2. The
    // log still shows the uncut 5 as asom.
    Feed({0.0, 0.5});
    ASSERT_TRUE(simulation.RunTrial());

    const auto& trajectory = window.Points(Series1);
    ASSERT_EQ(trajectory.size(), 3u);
    EXPECT_DOUBLE_EQ(trajectory[1].x, 2.0);
    EXPECT_DOUBLE_EQ(trajectory[1].y, 7.0); // y0 + a1 * A
    EXPECT_DOUBLE_EQ(trajectory[2].x, 2.0);
    EXPECT_EQ(trajectory[2].y, trajectory[1].y);
    EXPECT_TRUE(window.Points(Series5).empty());
    EXPECT_TRUE(window.Points(Series6).empty());
    EXPECT_DOUBLE_EQ(State().Subtotal, 2.0);
    EXPECT_EQ(window.log, std::vector<std::string>{
        "N=     1 K=     1 Y-Begin=5.000 Y-End=7.000 WTerm=2.000 Subtotal=2.000 YValue=7.000 asom=5.000"});
}

TEST_F(Trial, WorkTimeExactlyAIsNotCut)
{
    Feed({0.0, 0.3}); // WTerm = (M - y0) / a1 = 5 = A
    ASSERT_TRUE(simulation.RunTrial());
    EXPECT_EQ(State().Subtotal, 5.0);
    EXPECT_EQ(State().YCarry, 10.0);
    EXPECT_EQ(window.Points(Series1).size(), 3u);
    // Reaching A exactly is enough to end the trial: there is no pause line and no second pass.
    EXPECT_EQ(window.log.size(), 1u);
}

TEST_F(Trial, VariateZeroEmptiesAPause)
{
    // The pause factor is 0^2 = 0, so the level falls to exactly 0, not to a small remainder.
    Feed({0.5, 0.0});
    ASSERT_TRUE(simulation.RunTrial());
    EXPECT_EQ(window.Points(Series1)[2].y, 0.0);
    // The first 43 characters end just after Y-End.
    EXPECT_EQ(window.log[1].substr(0, 43), "N=     1 K=     2 Y-Begin=5.647 Y-End=0.000");
}

TEST_F(Trial, Y0AtTheCeilingGivesAnEmptyFirstWorkPhase)
{
    // With Y at M there is nothing left to rise, so the work time is (10 - 10) * (1 - b) = 0
    // whatever the variate.
    window.SetBox(EditY0, "10");
    ASSERT_TRUE(simulation.RunTrial());
    const auto& trajectory = window.Points(Series1);
    EXPECT_EQ(trajectory[1].x, 0.0);
    EXPECT_EQ(trajectory[1].y, 10.0);
    EXPECT_EQ(window.Points(Series5).front().x, 0.0);
    EXPECT_EQ(window.log.front(),
              "N=     1 K=     1 Y-Begin=10.000 Y-End=10.000 WTerm=0.000 Subtotal=0.000 YValue=0.000 asom=0.000");
}

TEST_F(Trial, CeilingLoweredBelowTheCarryLevelRunsTheFirstWorkPhaseBackwards)
{
    Feed({0.0, 0.9}); // ends at M = 10 with a carry of 10
    simulation.ButtonBeginClick();
    ASSERT_EQ(State().YCarry, 10.0);

    window.SetBox(EditM, "8");
    // This box is ignored on a second start: the trial begins at the carry level of 10.
    window.SetBox(EditY0, "1");
    Feed({0.5, 0.25});
    simulation.ButtonBeginClick();

    const auto& trajectory = window.Points(Series1);
    // the first work phase ends before time 0 and is kept ahead of the start point
    EXPECT_LT(trajectory[0].x, 0.0);
    EXPECT_EQ(trajectory[1].x, 0.0);
    EXPECT_EQ(trajectory[1].y, 10.0);
    EXPECT_LT(window.Points(Series5).front().x, 0.0);
    // The work exponent is now 1 / (0.5 * 8) = 0.25, which gives (8 - 10) * (1 - 0.5^0.25) =
    // -0.318.
    EXPECT_NE(window.log.front().find("WTerm=-0.318"), std::string::npos) << window.log.front();
}

TEST_F(Trial, RunawayTrialEndsAtTheLogCapacity)
{
    // With work phases of length 0, asom stays at 0 and never reaches A, so only the full log ends
    // the trial.
    window.SetBox(EditC1, "1e300"); // every work variate rounds to 1: work phases vanish
    window.logCapacity = 100000;
    EXPECT_EQ(FailureOfStart(), "RichEdit line insertion error");
    EXPECT_GT(window.log.size(), 900u);
    EXPECT_GT(window.Points(Series1).size(), 900u); // what was drawn stays
    EXPECT_TRUE(window.Points(Series2).empty());
    EXPECT_EQ(State().ReactionNumber, 1);
}

TEST_F(Trial, OverflowEndsTheTrialWherePointsAndLinesStay)
{
    window.SetBox(EditA1, "1e-300");
    window.SetBox(EditM, "1e10");
    // The first work phase is empty, because an exponent near 1e-310 turns 0.5 into 1. The variate
    // of 0 then asks for nearly 1e10 / 1e-300.
    Feed({0.5, 0.25, 0.0, 0.25}); // the second work phase would last 1e310
    EXPECT_EQ(FailureOfStart(), "Floating point overflow");
    // The start point and both points of the first pass; the failing phase adds neither a point
    // nor a line.
    EXPECT_EQ(window.Points(Series1).size(), 3u);
    EXPECT_EQ(window.log.size(), 2u);
    EXPECT_TRUE(window.Points(Series2).empty());
    EXPECT_TRUE(window.Points(Series3).empty());
    EXPECT_EQ(State().ReactionNumber, 1);
}

TEST_F(Trial, StationaryMeanBeyondTheDoubleRangeFailsBeforeTheAxesAreSet)
{
    // The mean would be 1e308 * (1 + 1 / 0.5) = 3e308, above the largest double of about 1.8e308.
    window.SetBox(EditAcrit, "1e308");
    window.SetBox(EditA0, "0.5");
    EXPECT_EQ(FailureOfStart(), "Floating point overflow");
    EXPECT_TRUE(window.axes.empty());
    EXPECT_TRUE(window.Points(Series1).empty());
}

TEST_F(Trial, RejectedParametersLeaveEverythingCleared)
{
    // A completed trial first, so that there are points and lines for the rejected start to clear.
    simulation.ButtonBeginClick();
    window.SetBox(EditC0, "-1");
    EXPECT_FALSE(simulation.RunTrial());
    EXPECT_TRUE(window.log.empty());
    EXPECT_TRUE(window.Points(Series1).empty());
    EXPECT_TRUE(window.Points(Series5).empty());
    EXPECT_TRUE(window.Points(Series6).empty());
}

TEST_F(Trial, SetsTheAxesFromTheParameters)
{
    window.SetBox(EditM, "12");
    window.SetBox(EditAcrit, "3");
    window.SetBox(EditA1, "2");
    window.SetBox(EditA0, "4");
    ASSERT_TRUE(simulation.RunTrial());
    EXPECT_EQ(window.axes[Axis::InhibitionLeft], std::make_pair(0.0, 12.0));
    EXPECT_EQ(window.axes[Axis::ReactionNumberBottom], std::make_pair(0.0, 50.0));
    // Twice the mean of 3 * (1 + 2 / 4) = 4.5.
    EXPECT_EQ(window.axes[Axis::ReactionTimeLeft], std::make_pair(0.0, 9.0));
    EXPECT_EQ(window.axes.size(), 3u); // the time axis is the user's
}

TEST(TrialWithTheGenerator, EveryValueStaysFiniteForManyReactions)
{
    RecordingWindow window;
    Simulation simulation(window);
    simulation.FormCreate(12345);
    for (int i = 0; i < 200; ++i) {
        // The trajectory is checked after each start because the next one clears it; Series2 keeps
        // one point per reaction across starts.
        simulation.ButtonBeginClick();
        for (const Point& p : window.Points(Series1))
            ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    }
    EXPECT_EQ(window.Points(Series2).size(), 200u);
}

} // namespace
} // namespace torvale

namespace torvale {
namespace {

// Reaction times of a series of clicks in a fresh window whose generator starts at seed.
std::vector<double> ReactionTimes(const std::array<std::string, 7>& boxes, std::uint32_t seed, int reactions)
{
    RecordingWindow window;
    window.boxes = boxes;
    Simulation simulation(window);
    simulation.FormCreate(seed);
    for (int i = 0; i < reactions; ++i)
        simulation.ButtonBeginClick();
    std::vector<double> times;
    for (const Point& p : window.Points(Series2))
        times.push_back(p.y);
    return times;
}

std::string Text(double value)
{
    char buffer[32];
    // 17 significant digits bring any double back exactly, and the longest such text fits the
    // buffer with room to spare.
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

// Multiplying a1, a0, c0, M and y0 by one factor changes no reaction time: the levels scale,
// the durations do not. At the ends of the range only the wider arithmetic keeps that true.
TEST(LevelScaling, LeavesEveryReactionTimeAsItWas)
{
    // The order is A, a1, a0, c1, c0, M, y0. A and c1 stay as they are, so both exponents keep
    // their values: k / (0.5 * 10k) = 0.2 and k / 0.5k = 2.
    const auto scaled = [](double k) {
        return std::array<std::string, 7>{"5", Text(k * 1), Text(k * 1), "0.5", Text(k * 0.5), Text(k * 10),
                                          Text(k * 5)};
    };
    const std::vector<double> unscaled = ReactionTimes(scaled(1), 2026, 20);
    ASSERT_EQ(unscaled.size(), 20u);
    // At 1e-310 the scaled doubles are subnormal and hold only about 13 digits, which the relative
    // tolerance of 1e-9 leaves room for.
    for (const double k : {1e-310, 1e-308, 1e-300, 1e-200, 1e-151, 1e-100, 1e-10, 1e10, 1e100, 1e151, 1e200, 1e300}) {
        SCOPED_TRACE(k);
        const std::vector<double> times = ReactionTimes(scaled(k), 2026, 20);
        ASSERT_EQ(times.size(), unscaled.size());
        for (std::size_t i = 0; i < times.size(); ++i)
            EXPECT_NEAR(times[i], unscaled[i], 1e-9 * unscaled[i]) << "reaction " << i + 1;
    }
}

TEST_F(Trial, PauseEndingJustBelowZeroUnderTheLargestCeilingDoesNotOverflow)
{
    // b = 0.25, then a full pause whose rounding leaves Y a residue below 0; M - Y then lies
    // beyond the 64-bit range, the work time it gives does not
    window.SetBox(EditAcrit, "5e307");
    window.SetBox(EditA1, "4");
    window.SetBox(EditA0, "11");
    window.SetBox(EditC1, Text(4 / DBL_MAX)); // b = u
    window.SetBox(EditM, Text(DBL_MAX));
    window.SetBox(EditY0, "0");
    Feed({0.25, 0.0, 0.5, 0.5, 0.0, 0.0});
    EXPECT_EQ(FailureOfStart(), "no failure");
    // The first work phase lasts 0.75 * DBL_MAX / 4, about 3.4e307, which is short of A = 5e307,
    // so the trial must go through the pause and a second pass.
    EXPECT_GE(State().N, 2);
}

TEST(TrialWithTheGenerator, HugeRiseRateStillReachesA)
{
    // 1 - b is a rounding residue times 1/a1 with a1 near the largest real: in 64-bit reals the
    // product vanishes and the trial never ends
    const std::array<std::string, 7> boxes{"1e-16", "1.7e308", "1", "1e17", "0.5", "1.7e308", "0"};
    RecordingWindow window;
    window.boxes = boxes;
    Simulation simulation(window);
    simulation.FormCreate(2026);
    simulation.ButtonBeginClick();
    // The work exponent is 1e-17, so b is 1 unless the variate is below about 0.004. Then b is at
    // least one step of 1.1e-16 below 1, and that single phase already exceeds A = 1e-16. The
    // count is the pass at which seed 2026 first draws such a variate.
    EXPECT_EQ(simulation.State().N, 1233);
}

} // namespace
} // namespace torvale
