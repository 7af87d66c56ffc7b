/*
 * Checks which texts TextToReal accepts and the exact long double each one gives, with tables of
 * cases run through one helper. Each table comes with its decimal separator, and an empty optional
 * stands for a refused text.
 */
#include "TextToReal.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <optional>

namespace torvale {
namespace {

struct Case {
    const char* text;
    std::optional<long double> value;
};

// A wrong accept or refuse ends this table, since there may be no value to compare, but the
// calling test goes on. A wrong value is reported and the next case still runs. Values must match
// exactly, without a tolerance.
void ExpectConversions(std::initializer_list<Case> cases, std::string_view separator)
{
    for (const Case& c : cases) {
        const auto converted = TextToReal(c.text, separator);
        ASSERT_EQ(converted.has_value(), c.value.has_value()) << '"' << c.text << '"';
        if (c.value) {
            EXPECT_EQ(*converted, *c.value) << '"' << c.text << '"';
        }
    }
}

TEST(TextToReal, AcceptedSyntax)
{
    ExpectConversions({
        {"5", 5.0L},
        {"0.5", 0.5L},
        {"+3", 3.0L},
        {"-2.25", -2.25L},
        {"  7  ", 7.0L},
        {"5.", 5.0L},
        {".5", 0.5L},
        {".", 0.0L},
        {"-.", 0.0L},
        {"1e3", 1000.0L},
        {"1E-2", 0.01L},
        {"2.5e+1", 25.0L},
        {"1e", 1.0L},          // an exponent without digits is 0
        {"1e-", 1.0L},
        {".e5", 0.0L},
        {"007", 7.0L},
        {"0.000000000000000000000000000000000000000012e40", 0.12L},
    }, ".");
}

TEST(TextToReal, RejectedSyntax)
{
    // strtold would take a leading tab, 0x10, inf and nan; here only spaces around the number are
    // skipped.
    ExpectConversions({
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"e5", std::nullopt},
        {"E", std::nullopt},
        {"\t5", std::nullopt},
        {"5\t", std::nullopt},
        {"1 000", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1,000.5", std::nullopt},
        {"--1", std::nullopt},
        {"5x", std::nullopt},
        {"1e5.0", std::nullopt},
        {"0x10", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
    }, ".");
}

TEST(TextToReal, RangeOfTheExtendedReal)
{
    // The largest 80-bit real is about 1.18973E4932, so 1.2E4932 is refused. At the low end
    // 1e-4960 reads as 0, yet 1e-5000 is refused.
    ExpectConversions({
        {"1e400", 1e400L},              // beyond a double, within the extended range
        {"1.18973E4932", 1.18973E4932L},
        {"1.2E4932", std::nullopt},
        {"1e5000", std::nullopt},       // exponent digits go on past 500
        {"1e-5000", std::nullopt},
        {"1e500", 1e500L},
        {"1e0499", 1e499L},
        {"1e-400", 1e-400L},
        {"1e-4960", 0.0L},              // too small to represent reads as 0
        {"-1e-4960", 0.0L},
    }, ".");
}

TEST(TextToReal, SeparatorIsTheGivenOne)
{
    ExpectConversions({
        {"0,5", 0.5L},
        {"0.5", std::nullopt},
        {",", 0.0L},
        {"1,5e1", 15.0L},
    }, ",");
    // U+066B takes two bytes in UTF-8, so the separator has to be matched as a string, not as one
    // char.
    ExpectConversions({{"2\u066B5", 2.5L}, {"2.5", std::nullopt}}, "\u066B");
}

} // namespace
} // namespace torvale
