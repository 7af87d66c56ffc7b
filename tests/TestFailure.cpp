/*
 * Checks the texts of runtime failures and the arithmetic helpers that raise them: storing a wide
 * value as a double, dividing, and narrowing an exponent. FailureOf turns a raised Failure into
 * its text, so expected errors are compared as plain strings.
 */
#include "CheckedReal.h"
#include "Failure.h"
#include "Power.h"

#include <gtest/gtest.h>

#include <cfloat>

namespace torvale {
namespace {

TEST(FailureBoxText, AddsAPeriodUnlessTheTextEndsInOneOrBelowIt)
{
    // "Below" is by character code: - and ! come before the period and stay as they are, ? comes
    // after it and gets one.
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"Floating point overflow", "Floating point overflow."},
        {"Axis Minimum Value must be <= Maximum", "Axis Minimum Value must be <= Maximum."},
        {"Done.", "Done."},
        {"Range 1-", "Range 1-"},
        {"What?", "What?."},
        {"Wow!", "Wow!"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FailureBoxText(c.text), c.shown) << c.text;
}

std::string FailureOf(auto&& action)
{
    try {
        action();
    } catch (const Failure& failure) {
        return failure.what();
    }
    // Lets a missing failure show up as an ordinary mismatch.
    return "no failure";
}

TEST(CheckedReal, StoringTrapsOverflowButNotUnderflow)
{
    EXPECT_EQ(FailureOf([] { Store(Extended{DBL_MAX} * 2); }), "Floating point overflow");
    EXPECT_EQ(FailureOf([] { Store(-Extended{DBL_MAX} * 2); }), "Floating point overflow");
    EXPECT_EQ(Store(Extended{DBL_MAX} * 2 / 4), DBL_MAX / 2); // wide intermediates are fine
    // About 5e-616, far under the smallest double.
    EXPECT_EQ(Store(Extended{DBL_MIN} * DBL_MIN), 0.0);
}

TEST(CheckedReal, DivisionByZeroIsAFailure)
{
    EXPECT_EQ(FailureOf([] { Divide(1, 0); }), "Floating point division by zero");
    EXPECT_EQ(FailureOf([] { Divide(0, 0); }), "Invalid floating point operation");
}

TEST(CheckedReal, NarrowedExponentsKeepTheirSign)
{
    // Converted plainly, 1e-4000 would become 0, and 0 to the power 0 is by convention 1 rather
    // than 0.
    EXPECT_EQ(Power(0.0, NarrowExponent(1e-4000L)), 0.0); // 0 to any positive power, however small
    EXPECT_EQ(Power(0.5, NarrowExponent(1e-4000L)), 1.0);
    EXPECT_EQ(Power(0.5, NarrowExponent(1e4000L)), 0.0);  // beyond the double range still gives 0
    EXPECT_EQ(NarrowExponent(0.2L), 0.2);
}

} // namespace
} // namespace torvale
