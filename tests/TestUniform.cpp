#include "Uniform.h"

#include <gtest/gtest.h>

namespace torvale {
namespace {

TEST(Lcg32, StepsTheCongruenceAndScalesByTwoToThe32)
{
    Lcg32 generator(0);
    EXPECT_EQ(generator.Next(), 1.0 / 4294967296.0);
    EXPECT_EQ(generator.State(), 1u);
    EXPECT_EQ(generator.Next(), 134775814.0 / 4294967296.0);
    EXPECT_EQ(generator.Next(), 3698175007.0 / 4294967296.0); // wraps modulo 2^32
}

// Each step of the jump-ahead table reaches the state that as many draws one by one reach.
TEST(Lcg32, StepsReachWhatDrawsOneByOneReach)
{
    constexpr auto steps = Lcg32::Steps<130>();
    for (const std::uint32_t seed : {0u, 12345u, 649090867u, 0xFFFFFFFFu}) {
        Lcg32 one(seed);
        for (const auto& step : steps) {
            one.Next();
            ASSERT_EQ(step.multiplier * seed + step.increment, one.State()) << "seed " << seed;
        }
    }
}

TEST(Lcg32, CanDrawZeroButNeverOne)
{
    Lcg32 generator(649090867u); // the state whose successor is 0
    EXPECT_EQ(generator.Next(), 0.0);
    Lcg32 highest(0xFFFFFFFFu);
    for (int i = 0; i < 100000; ++i) {
        const double u = highest.Next();
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
    }
}

TEST(Lcg32, ClockSeedIsMillisecondsOfTheDay)
{
    EXPECT_LT(SeedFromClock(), 24u * 60 * 60 * 1000);
}

} // namespace
} // namespace torvale
