/*
 * Fills every edit box of a recording window with random text, presses start three times and
 * checks what the window received: notices, points, axis ranges and log lines. A start may end in
 * a known notice or a known Failure, but every point and axis range must be finite. The text
 * source and the simulation both start from fixed seeds, so a failing round comes back on a rerun.
 */
#include "Simulation.h"

#include "RecordingWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

namespace torvale {
namespace {

using testing::RecordingWindow;

// A parameter text: mostly plausible numbers, some across the whole range, extreme or malformed.
std::string RandomText(std::mt19937& random)
{
    static const char* const odd[] = {
        "", " ", ".", "-", "+", "e", "1e", "-0", "0", "1e400", "1e-400", "1e5000", "4.9e-324", "1.7976931348623157e308",
        "1.8e308", "-1e308", "1e-320", "\t1", "1,5", "1.2.3", "NaN", "inf", "0x1p3", "  12  ", "99999999999999999999",
        "1e499", "1e0500", ".5e-3", "5.", "e5", "--1", "1e+", "\xC3\xA9",
    };
    // Kinds 4 to 29 are plausible, so all seven boxes are in about (26/30)^7 = 37% of the rounds.
    std::uniform_int_distribution<int> kind(0, 29);
    std::uniform_real_distribution<double> unit(0, 1);
    std::uniform_int_distribution<int> exponent(-330, 330);
    switch (kind(random)) {
    case 0:
    case 1: return odd[std::uniform_int_distribution<std::size_t>(0, std::size(odd) - 1)(random)];
    case 2: {
        std::string garbage;
        const int length = std::uniform_int_distribution<int>(0, 8)(random);
        for (int i = 0; i < length; ++i)
            garbage += " +-.eE0123456789x"[std::uniform_int_distribution<int>(0, 16)(random)];
        return garbage;
    }
    // The number before the e runs from -0.5 to 1.5, and the exponents go past both ends of the
    // range of a double.
    case 3: return std::to_string(unit(random) * 2 - 0.5) + "e" + std::to_string(exponent(random));
    default: return std::to_string(unit(random) * 20); // plausible values
    }
}

bool Finite(const std::pair<double, double>& range)
{
    return std::isfinite(range.first) && std::isfinite(range.second);
}

TEST(Robustness, RandomParametersNeverCrashHangOrShowNonFiniteValues)
{
    const std::set<std::string> rangeMessages{
        "A less then or equal to 0", "A1 less then or equal to 0", "A0 less then or equal to 0",
        "C1 less then or equal to 0", "C0 less then or equal to 0", "M less then or equal to 0",
        "Y0 between 0 and M"};
    // The last of these is how a trial ends when it fills the log. An exception of another type is
    // not caught below and fails the test.
    const std::set<std::string> failures{"Floating point overflow", "Floating point division by zero",
                                         "Invalid floating point operation", "RichEdit line insertion error"};
    std::mt19937 random(20261215);
    int simulated = 0;
    for (int round = 0; round < 5000; ++round) {
        RecordingWindow window;
        window.logCapacity = 20000; // bounds the trials whose work phases vanish
        Simulation simulation(window);
        simulation.FormCreate(static_cast<std::uint32_t>(round));
        for (std::string& box : window.boxes)
            box = RandomText(random);
        // The later starts use the same texts on whatever state the earlier ones left, including
        // that of a failed trial.
        for (int start = 0; start < 3; ++start) {
            try {
                simulation.ButtonBeginClick();
            } catch (const Failure& failure) {
                ASSERT_TRUE(failures.count(failure.what())) << failure.what();
            }
        }
        // Adds at most 1 a round, however many of its starts completed a reaction.
        simulated += !window.Points(Series::Series2).empty();
        for (const std::string& notice : window.notices)
            ASSERT_TRUE(rangeMessages.count(notice) || notice.starts_with("Ongeldige waarde: ")) << notice;
        for (const auto& [series, points] : window.series)
            for (const testing::Point& p : points)
                ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
        for (const auto& [axis, range] : window.axes)
            ASSERT_TRUE(Finite(range));
        for (const std::string& line : window.log) {
            // No label in a log line contains either word, so a match can only come from a number.
            ASSERT_EQ(line.find("nan"), std::string::npos) << line;
            ASSERT_EQ(line.find("inf"), std::string::npos) << line;
            ASSERT_TRUE(line.starts_with("N=")) << line;
        }
    }
    EXPECT_GT(simulated, 100); // enough rounds got past the checks to exercise the trial
}

} // namespace
} // namespace torvale
