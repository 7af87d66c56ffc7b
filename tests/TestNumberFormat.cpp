#include "NumberFormat.h"

#include <gtest/gtest.h>

namespace torvale {
namespace {

TEST(FormatInt6, PadsToSixAndWidensWhenNeeded)
{
    EXPECT_EQ(FormatInt6(1), "     1");
    EXPECT_EQ(FormatInt6(-5), "    -5");
    EXPECT_EQ(FormatInt6(123456), "123456");
    EXPECT_EQ(FormatInt6(1234567), "1234567");
}

TEST(FormatFixed, RoundsAndWrites)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0.000"},
        {-0.0, "0.000"},
        {5.0, "5.000"},
        {0.6472473, "0.647"},
        {0.0625, "0.063"},        // an exact tie rounds away from zero
        {-0.0625, "-0.063"},
        {-0.0004, "0.000"},       // no negative zero
        {0.0005, "0.001"},
        {0.00049999, "0.000"},
        {1.0005, "1.000"},        // the double lies just below the tie
        {999.9995, "1000.000"},   // the double lies just above the tie, and the carry adds a digit
        {999.99951, "1000.000"},
        {14.375298932074868, "14.375"},
        {12345678.9876, "12345678.990"},  // ten significant digits at most
        {123456789.4, "123456789.400"},
        {9999999999.4, "9999999999.000"},
        {9999999999.5, "1E10"},
        {1e10, "1E10"},
        {12345678901.0, "1.23456789E10"},
        {-1.5e300, "-1.5E300"},
        {1.7976931348623157e308, "1.797693135E308"},
        {4.9e-324, "0.000"},
        // ties settled on the exact binary value at any magnitude
        {1.3038816605e+31, "1.30388166E31"},            // 13038816604999999999999997902848
        {1.3038816605000002e+31, "1.303881661E31"},     // the next double, above the tie
        {12345678905.0, "1.234567891E10"},              // exactly on the tie
        {1329227995784915872903807060280344576.0, "1.329227996E36"}, // 2^120
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatFixed(c.value, "."), c.text) << c.value;
}

TEST(FormatFixed, UsesTheGivenSeparator)
{
    EXPECT_EQ(FormatFixed(5.6472, ","), "5,647");
    EXPECT_EQ(FormatFixed(-2.5e15, ","), "-2,5E15");
    EXPECT_EQ(FormatFixed(0.0, "\u066B"), "0\u066B000");
}

} // namespace
} // namespace torvale
