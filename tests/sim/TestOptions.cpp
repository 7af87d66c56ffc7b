/*
 * Checks how a list of arguments is parsed, without starting the program. Parse hands the list to
 * ParseCommandLine, whose result holds either Options, ShowHelp, ShowVersion or a UsageError.
 * std::get throws on the wrong alternative, so an unexpected usage error fails the test that reads
 * Options. The model parameters are kept as raw texts, found by their position in the array.
 */
#include "Options.h"

#include <gtest/gtest.h>

namespace torvale::sim {
namespace {

ParsedCommandLine Parse(std::vector<std::string> arguments)
{
    return ParseCommandLine(arguments);
}

TEST(Options, DefaultsAreTheWindowsInitialTexts)
{
    const auto options = std::get<Options>(Parse({}));
    // The positions matter to callers: 0 is A, 3 is c1, 5 is M and 6 is y0, as the next test
    // shows.
    EXPECT_EQ(options.parameterTexts, (std::array<std::string, 7>{"5", "1", "1", "0.5", "0.5", "10", "5"}));
    EXPECT_EQ(options.reactions, 10);
    EXPECT_EQ(options.series, 1);
    EXPECT_FALSE(options.seed);
    EXPECT_EQ(options.output, Output::Summary);
    EXPECT_EQ(options.maxPasses, 1'000'000);
}

TEST(Options, BothSpellingsOfAValue)
{
    const auto options = std::get<Options>(Parse({"--A", "7", "--y0=2.5", "--c1= 1e3 ", "--reactions=20",
                                                  "--series", "3", "--seed", "4294967295", "--threads=2",
                                                  "--csv", "--plot", "out.png", "--max-passes=50"}));
    EXPECT_EQ(options.parameterTexts[0], "7");
    EXPECT_EQ(options.parameterTexts[6], "2.5");
    EXPECT_EQ(options.parameterTexts[3], " 1e3 "); // checked later, as the window checks its boxes
    EXPECT_EQ(options.reactions, 20);
    EXPECT_EQ(options.series, 3);
    // The largest seed accepted, 2^32 - 1; one more is refused in UsageErrors.
    EXPECT_EQ(options.seed, 4294967295u);
    EXPECT_EQ(options.threads, 2u);
    EXPECT_EQ(options.output, Output::Csv);
    EXPECT_EQ(options.plotFile, "out.png");
    EXPECT_EQ(options.maxPasses, 50);
    EXPECT_EQ(std::get<Options>(Parse({"--M", "-3"})).parameterTexts[5], "-3"); // a value, not an option
}

TEST(Options, HelpAndVersion)
{
    // Help takes the place of the options already read before it.
    EXPECT_TRUE(std::holds_alternative<ShowHelp>(Parse({"--A", "1", "--help"})));
    EXPECT_TRUE(std::holds_alternative<ShowVersion>(Parse({"--version"})));
}

TEST(Options, UsageErrors)
{
    // Trailing characters spoil a number, as in 2x, and a single dash does not make an option.
    // 3000000000 is a whole number of at least 1, so it passes the option's own check and meets
    // the joint limit instead, whose message names no option.
    const struct {
        std::vector<std::string> arguments;
        const char* message;
    } cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"-A", "5"}, "unexpected argument '-A'"},
        {{"--A"}, "option '--A' needs a value"},
        {{"--reactions", "0"}, "option '--reactions' takes a whole number of at least 1, not '0'"},
        {{"--series=2x"}, "option '--series' takes a whole number of at least 1, not '2x'"},
        {{"--seed", "4294967296"}, "option '--seed' takes a whole number from 0 to 4294967295, not '4294967296'"},
        {{"--seed", "-1"}, "option '--seed' takes a whole number from 0 to 4294967295, not '-1'"},
        {{"--threads", "0"}, "option '--threads' takes a whole number from 1 to 1024, not '0'"},
        {{"--plot", "out.svg"}, "option '--plot' takes a file name ending in .png or .pdf"},
        {{"--csv=yes"}, "option '--csv' takes no value"},
        {{"--csv", "--log"}, "--csv and --log cannot be used together"},
        {{"--reactions", "3000000000"}, "at most 2147483647 series and 2147483647 reactions in each"},
    };
    for (const auto& c : cases) {
        const auto parsed = Parse(c.arguments);
        // Stops here on the wrong alternative, before std::get would throw without saying which
        // case it was.
        ASSERT_TRUE(std::holds_alternative<UsageError>(parsed)) << c.message;
        EXPECT_EQ(std::get<UsageError>(parsed).message, c.message);
    }
}

} // namespace
} // namespace torvale::sim
