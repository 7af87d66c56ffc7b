#include "Power.h"
#include "Simd.h"
#include "Uniform.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace torvale {
namespace {

// Variates as the generator makes them, and the awkward ones.
std::vector<double> Variates()
{
    std::vector<double> u{0.0, 0x1p-32, 0.5, 0.25, 1 - 0x1p-53, 1 - 0x1p-32, 0x1p-1022, 4.9e-324, 1e-310, 1e-300};
    Lcg32 generator(2026);
    while (u.size() < 2000)
        u.push_back(generator.Next());
    return u;
}

// Exponents from 1e-300 to 1e300, log-spaced, and the model's own.
std::vector<double> Exponents()
{
    std::vector<double> e{0.2, 2.0, 1.0, 0.5, 4.9e-324, 1e-17, DBL_MAX};
    for (int i = -300; i <= 300; i += 3)
        e.push_back(1.2345 * std::pow(10.0, i));
    return e;
}

std::vector<double> Block(const std::vector<double>& u, double e)
{
    std::vector<double> in(u);
    in.resize((in.size() + PowerBlockLanes - 1) / PowerBlockLanes * PowerBlockLanes, 0.5);
    std::vector<double> out(in.size());
    PowerBlock(in.data(), e, out.data(), in.size());
    out.resize(u.size());
    return out;
}

TEST(Power, SpecialValues)
{
    EXPECT_EQ(Power(0.5, 0), 1.0);
    EXPECT_EQ(Power(0.0, 0), 1.0);
    EXPECT_EQ(Power(0.0, 3), 0.0);
    EXPECT_EQ(Power(0.0, 4.9e-324), 0.0); // 0 to any positive power, however small
    EXPECT_EQ(Power(0.25, 2), 0.0625);
    EXPECT_EQ(Power(0.5, 1), 0.5);
    EXPECT_EQ(Power(0.5, 1074), 4.9e-324);
    EXPECT_EQ(Power(0.5, 1076), 0.0);
    EXPECT_EQ(Power(0.5, 4.9e-324), 1.0);
    EXPECT_EQ(Power(0.5, DBL_MAX), 0.0);
    EXPECT_EQ(Power(1 - 0x1p-53, 1e-17), 1.0);
    EXPECT_EQ(Power(0.001, 1e-17), 1 - 0x1p-53); // 1 - 6.9e-17 rounds down a step
}

// Against the C library's 80-bit power: within 1e-13 wherever the power is 1e-300 or more,
// within two units in the last place where e log2 u is small.
TEST(Power, AgreesWithTheWiderPowerOverTheWholeRange)
{
    const std::vector<double> u = Variates();
    double worstRelative = 0;
    double worstUlps = 0;
    for (const double e : Exponents()) {
        const std::vector<double> powers = Block(u, e);
        for (std::size_t i = 0; i < u.size(); ++i) {
            const long double exact = powl(static_cast<long double>(u[i]), static_cast<long double>(e));
            if (exact >= 1e-300L) {
                const double relative = static_cast<double>(std::fabs((powers[i] - exact) / exact));
                worstRelative = std::max(worstRelative, relative);
                ASSERT_LE(relative, 1e-13) << "u " << u[i] << " e " << e;
            }
            if (u[i] > 0 && std::fabs(e * std::log2(u[i])) < 1) {
                const double ulp = std::nextafter(static_cast<double>(exact), 2.0) - static_cast<double>(exact);
                const double ulps = static_cast<double>(std::fabs(powers[i] - exact)) / ulp;
                worstUlps = std::max(worstUlps, ulps);
                ASSERT_LE(ulps, 2.0) << "u " << u[i] << " e " << e;
            }
            if (exact < 0x1p-1100L) {
                ASSERT_EQ(powers[i], 0.0);
            }
        }
    }
    RecordProperty("worst_relative_error", std::to_string(worstRelative));
    RecordProperty("worst_ulps_near_one", std::to_string(worstUlps));
    std::printf("worst relative error %.3g, worst ulps where e log2 u is small %.3g\n", worstRelative, worstUlps);
}

// The same bits from the scalar form, in the window, and from every vector path.
TEST(Power, SameBitsOnEveryPathAndInTheScalarForm)
{
    const std::vector<double> u = Variates();
    std::vector<std::vector<double>> reference;
    for (const double e : Exponents())
        reference.push_back(Block(u, e));
    const std::string best = simd::ActivePath();
    for (const char* path : {"avx512", "avx2", "scalar"}) {
        if (simd::Force(path))
            continue; // this processor lacks it
        SCOPED_TRACE(path);
        std::size_t k = 0;
        for (const double e : Exponents()) {
            const std::vector<double> powers = Block(u, e);
            ASSERT_EQ(std::memcmp(powers.data(), reference[k].data(), powers.size() * sizeof(double)), 0) << "e " << e;
            for (std::size_t i = 0; i < u.size(); i += 97)
                ASSERT_EQ(std::bit_cast<std::uint64_t>(Power(u[i], e)), std::bit_cast<std::uint64_t>(reference[k][i]));
            ++k;
        }
    }
    simd::Force("");
    EXPECT_EQ(simd::ActivePath(), best);
}

// A block of a series' variates, drawn and powered at once, is what the passes would draw and
// power one by one, on every path, and leaves the generator where they would.
TEST(Power, DrawnBlocksAreTheVariatesOneByOne)
{
    const std::string best = simd::ActivePath();
    const std::pair<double, double> exponents[] = {{0.2, 2.0}, {0.0, 1e-17}, {1e5, 0.0}, {DBL_MAX, 0.5}};
    for (const char* path : {"avx512", "avx2", "scalar"}) {
        if (simd::Force(path))
            continue;
        SCOPED_TRACE(path);
        for (const auto& [workExponent, decayExponent] : exponents) {
            // The second seed draws a 0 at its first pass.
            for (const std::uint32_t seed : {4294967295u, 649090867u}) {
                Lcg32 block(seed), single(seed);
                std::vector<double> work(PoweredPasses), decay(PoweredPasses);
                for (int round = 0; round < 3; ++round) {
                    DrawPowered(block, workExponent, decayExponent, work.data(), decay.data());
                    for (std::size_t i = 0; i < PoweredPasses; ++i) {
                        const double w = Power(single.Next(), workExponent);
                        const double v = Power(single.Next(), decayExponent);
                        ASSERT_EQ(std::bit_cast<std::uint64_t>(work[i]), std::bit_cast<std::uint64_t>(w)) << i;
                        ASSERT_EQ(std::bit_cast<std::uint64_t>(decay[i]), std::bit_cast<std::uint64_t>(v)) << i;
                    }
                    ASSERT_EQ(block.State(), single.State());
                }
            }
        }
    }
    simd::Force("");
    EXPECT_EQ(simd::ActivePath(), best);
}

TEST(Simd, UnknownOrMissingPathsAreRefusedWithAReason)
{
    const std::string best = simd::ActivePath();
    const auto unknown = simd::Force("sse9");
    ASSERT_TRUE(unknown.has_value());
    EXPECT_NE(unknown->find("unknown vector path 'sse9'"), std::string::npos);
    EXPECT_EQ(simd::ActivePath(), best);
    EXPECT_FALSE(simd::Force("scalar").has_value());
    EXPECT_EQ(simd::ActivePath(), "scalar");
    simd::Force("");
    EXPECT_EQ(simd::ActivePath(), best);
}

} // namespace
} // namespace torvale
