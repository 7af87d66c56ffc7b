#include "SimulateLike.h"
#include "SimulationCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using namespace torvale::fit;

const torvale::ModelParameters Truth{5, 1, 1, 0.5, 0.5, 10, 5};

std::vector<std::vector<double>> Data(std::uint32_t seed, std::size_t series, std::size_t length)
{
    return *SimulateLike(Truth, std::vector<std::size_t>(series, length), seed, 1'000'000);
}

TEST(SimulationCheck, FeaturesAreReadSeriesBySeries)
{
    // Two series alternating about the mean 2: every odd lag is -1, every even lag +1 (less the
    // pairs a lag loses), and no lag reaches across from one series to the other.
    const auto f = CheckedFeatures({{1, 3, 1, 3, 1, 3}, {3, 1, 3, 1, 3, 1}});
    const auto at = [&](std::string_view name) {
        return f[static_cast<std::size_t>(std::find(CheckedFeatureNames.begin(), CheckedFeatureNames.end(), name)
                                          - CheckedFeatureNames.begin())];
    };
    EXPECT_DOUBLE_EQ(at("acf_1"), -10.0 / 12);
    EXPECT_DOUBLE_EQ(at("acf_2"), 8.0 / 12);
    EXPECT_DOUBLE_EQ(at("acf_5"), -2.0 / 12);
    EXPECT_TRUE(std::isnan(at("acf_6"))); // no series is longer than six
    EXPECT_DOUBLE_EQ(at("first_five"), 2.0);
    EXPECT_DOUBLE_EQ(at("share_at_fastest"), 0.5);
    EXPECT_DOUBLE_EQ(at("quantile_50"), 2.0);
    EXPECT_DOUBLE_EQ(at("quantile_99"), 3.0);
}

// Data the model made, checked at the parameters that made them, fall outside the band one
// time in fifty; rounded ones too, when the copies are read off the same clock.
TEST(SimulationCheck, DataTheModelMadeLieWithinTheBandAsOftenAsItSays)
{
    constexpr int Sets = 100;
    for (const double resolution : {0.0, 0.1}) {
        int outside = 0;
        for (int set = 0; set < Sets; ++set) {
            auto data = Data(1000 + static_cast<std::uint32_t>(set), 4, 40);
            if (resolution > 0)
                for (auto& s : data)
                    for (double& t : s)
                        t = std::round(t / resolution) * resolution;
            const auto check = CheckBySimulation(data, Truth, resolution, 7, 1'000'000, 200);
            ASSERT_TRUE(check);
            EXPECT_EQ(check->features.size(), CheckedFeatureCount);
            outside += check->Misfits().empty() ? 0 : 1;
        }
        // 2 expected; more than 7 would happen by chance about once in 300 runs.
        EXPECT_LE(outside, 7) << resolution;
    }
}

// The same times in each series sorted: the distribution is the same, the order is not.
TEST(SimulationCheck, DataInAnotherOrderAreCaughtByTheirAutocorrelation)
{
    auto data = Data(3, 10, 100);
    for (auto& s : data)
        std::sort(s.begin(), s.end());
    const auto check = CheckBySimulation(data, Truth, 0, 7, 1'000'000, 200);
    ASSERT_TRUE(check);
    const auto misfits = check->Misfits();
    EXPECT_NE(std::find(misfits.begin(), misfits.end(), "acf_1"), misfits.end());
    for (const std::string& name : misfits)
        EXPECT_FALSE(name.starts_with("quantile")) << name;
    for (const FeatureCheck& f : check->features)
        if (f.name == "acf_1") {
            EXPECT_GT(f.observed, f.high);
            EXPECT_LT(f.low, 0); // the model's neighbours pull apart
        }
}

// A coarse clock and no pause-free reactions make the share at the fastest take a few values,
// most copies the same one: its band stays finite, and so does every other.
TEST(SimulationCheck, FeaturesOfFewValuesKeepEveryBandFinite)
{
    torvale::ModelParameters noTies = Truth;
    noTies.a1 = 3;
    auto data = *SimulateLike(noTies, std::vector<std::size_t>(4, 40), 5, 1'000'000);
    for (auto& s : data)
        for (double& t : s)
            t = std::round(t);
    const auto check = CheckBySimulation(data, noTies, 1, 7, 1'000'000, 200);
    ASSERT_TRUE(check);
    EXPECT_TRUE(std::isfinite(check->level));
    for (const FeatureCheck& f : check->features)
        EXPECT_TRUE(std::isfinite(f.low) && std::isfinite(f.high) && f.low <= f.high) << f.name;
}

TEST(SimulationCheck, AnEstimateThatCannotBeSimulatedIsNotChecked)
{
    EXPECT_FALSE(CheckBySimulation(Data(1, 2, 10), Truth, 0, 7, 0, 200));
}

} // namespace
