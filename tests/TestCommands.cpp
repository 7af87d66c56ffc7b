/*
 * Drives a Simulation through its button and checkbox handlers and checks what reaches a
 * RecordingWindow. Each test begins with a freshly seeded form and the window's default boxes;
 * accepted starts add points to the plots and advance the reaction number, while BitBtn1Click
 * begins a new series. Expected means follow A (1 + a1/a0).
 */
#include "Simulation.h"

#include "RecordingWindow.h"

#include <gtest/gtest.h>

namespace torvale {
namespace {

using testing::Point;
using testing::RecordingWindow;
using enum EditBox;
using enum Series;

struct Commands : ::testing::Test {
    RecordingWindow window;
    // Declared after window, which has to exist when the simulation is constructed with it.
    Simulation simulation{window};

    void SetUp() override { simulation.FormCreate(20260101); }
    std::vector<double> Xs(Series s)
    {
        std::vector<double> xs;
        for (const Point& p : window.Points(s))
            xs.push_back(p.x);
        return xs;
    }
};

TEST_F(Commands, FormCreateSeedsReadsA1AndChecksTheLogSwitch)
{
    EXPECT_EQ(simulation.Generator().State(), 20260101u);
    EXPECT_EQ(simulation.Parameters().a1, 1.0);
    // A is still 0 here: creating the form reads a1 but not A.
    EXPECT_EQ(simulation.Parameters().A, 0.0);
    EXPECT_TRUE(window.logSwitch);
    EXPECT_TRUE(window.logVisible);
    EXPECT_EQ(simulation.State().ReactionNumber, 1);
    EXPECT_EQ(window.log, std::vector<std::string>{"MemoData"});
}

TEST_F(Commands, ThreeStartsPlotReactionsOneToThreeBesideTheMean)
{
    for (int i = 0; i < 3; ++i)
        simulation.ButtonBeginClick();

    EXPECT_EQ(Xs(Series2), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(Xs(Series4), (std::vector<double>{1, 2, 3}));
    // 5 * (1 + 1/1) with the default boxes.
    for (const Point& p : window.Points(Series4))
        EXPECT_EQ(p.y, 10.0);
    EXPECT_EQ(window.Points(Series2).back().y, simulation.State().Subtotal);
    ASSERT_EQ(window.Points(Series3).size(), 1u); // only the latest reaction is marked
    EXPECT_EQ(window.Points(Series3)[0].x, simulation.State().Subtotal);
    EXPECT_EQ(window.Points(Series3)[0].y, 0.0);
    // The counter names the next reaction, so it is 4 after three.
    EXPECT_EQ(simulation.State().ReactionNumber, 4);
}

TEST_F(Commands, EachReactionOfASeriesStartsWhereThePreviousEnded)
{
    simulation.ButtonBeginClick();
    // Taken before the second start, whose trajectory has to begin at this value.
    const double carry = simulation.State().YCarry;
    simulation.ButtonBeginClick();
    EXPECT_EQ(window.Points(Series1).front().y, carry);
}

TEST_F(Commands, NewSeriesStartsAgainAtY0AndEmptiesTheReactionTimePlot)
{
    simulation.ButtonBeginClick();
    simulation.ButtonBeginClick();
    // The size is copied, since Points returns a reference to the live vector.
    const auto trajectory = window.Points(Series1).size();
    simulation.BitBtn1Click();

    EXPECT_EQ(simulation.State().ReactionNumber, 1);
    EXPECT_TRUE(window.Points(Series2).empty());
    EXPECT_TRUE(window.Points(Series4).empty());
    EXPECT_EQ(window.Points(Series1).size(), trajectory); // the last trial stays in view

    simulation.ButtonBeginClick();
    EXPECT_EQ(window.Points(Series1).front().y, 5.0);
    EXPECT_EQ(Xs(Series2), std::vector<double>{1});
    EXPECT_EQ(Xs(Series4), std::vector<double>{1});
}

TEST_F(Commands, RejectedStartLeavesTheSeriesAndTheCounter)
{
    simulation.ButtonBeginClick();
    window.SetBox(EditAcrit, "0");
    simulation.ButtonBeginClick();

    // The text is compared to the letter, its spelling included.
    EXPECT_EQ(window.notices, std::vector<std::string>{"A less then or equal to 0"});
    EXPECT_EQ(Xs(Series2), std::vector<double>{1});
    EXPECT_EQ(simulation.State().ReactionNumber, 2);
    // A refused start still clears the marker and the log; the plotted series and the counter are
    // left alone.
    EXPECT_TRUE(window.Points(Series3).empty());
    EXPECT_TRUE(window.log.empty());
}

TEST_F(Commands, ChangedRatesBendTheMeanLine)
{
    simulation.ButtonBeginClick();
    window.SetBox(EditA1, "3");
    simulation.ButtonBeginClick();
    // The first point keeps the mean of its own start, 5 * (1 + 1/1); the second has 5 * (1 +
    // 3/1).
    EXPECT_EQ(window.Points(Series4)[0].y, 10.0);
    EXPECT_EQ(window.Points(Series4)[1].y, 20.0);
    EXPECT_EQ(window.axes[Axis::ReactionTimeLeft].second, 40.0);
}

TEST_F(Commands, LogSwitchShowsAndHidesTheLogWhichKeepsCollecting)
{
    simulation.CheckBox1Click(false);
    EXPECT_FALSE(window.logVisible);
    // Started while the log is hidden, so the lines counted below were collected unseen.
    simulation.ButtonBeginClick();
    simulation.CheckBox1Click(true);
    EXPECT_TRUE(window.logVisible);
    EXPECT_EQ(static_cast<int>(window.log.size()), 2 * simulation.State().N - 1);
}

TEST_F(Commands, SameSeedSameSeries)
{
    // A second window, so that the two runs share no recorded state.
    RecordingWindow other;
    Simulation twin(other);
    twin.FormCreate(20260101);
    for (int i = 0; i < 5; ++i) {
        simulation.ButtonBeginClick();
        twin.ButtonBeginClick();
    }
    EXPECT_EQ(window.log, other.log);
    EXPECT_EQ(Xs(Series2), std::vector<double>({1, 2, 3, 4, 5}));
    // Compared exactly, with no tolerance: the same seed has to give the same doubles.
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(window.Points(Series2)[i].y, other.Points(Series2)[i].y);
}

} // namespace
} // namespace torvale
