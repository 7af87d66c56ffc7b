#include "LaneKernel.h"
#include "SeriesEngine.h"
#include "Simd.h"

#include <gtest/gtest.h>

#include <vector>

namespace torvale {
namespace {

// A series alone: the reaction times the engine gives from the seed.
std::vector<double> Alone(const ModelParameters& p, std::uint32_t seed, int reactions)
{
    std::vector<double> times;
    const auto status = SeriesEngine(p).Run({seed, p.y0, reactions, 1'000'000, nullptr}, [&times](const Reaction& r) {
        times.push_back(r.time);
        return true;
    });
    EXPECT_TRUE(status.Whole());
    return times;
}

// Eight series side by side, of different lengths, one lane left idle.
std::vector<std::vector<double>> SideBySide(const ModelParameters& p, const std::vector<std::uint32_t>& seeds,
                                            const std::vector<int>& reactions)
{
    SeriesLanes lanes(SeriesLanes::Constants::From(p, TrialConstants::From(p), 1'000'000));
    std::vector<std::vector<double>> times(SeriesLanes::Count);
    for (std::size_t lane = 0; lane < seeds.size(); ++lane)
        lanes.Start(lane, seeds[lane], p.y0, reactions[lane]);
    std::array<double, SeriesLanes::Rounds> collected{};
    while (lanes.AnyActive()) {
        lanes.Run();
        for (std::size_t lane = 0; lane < SeriesLanes::Count; ++lane) {
            if (!lanes.Active(lane))
                continue;
            const std::size_t n = lanes.Collect(lane, collected.data());
            times[lane].insert(times[lane].end(), collected.begin(), collected.begin() + static_cast<long>(n));
            if (static_cast<int>(times[lane].size()) >= reactions[lane])
                lanes.Stop(lane);
        }
    }
    return times;
}

TEST(SeriesLanes, EachLaneGivesTheBitsOfItsSeriesAloneOnEveryPath)
{
    const ModelParameters sets[] = {{5, 1, 1, 0.5, 0.5, 10, 5}, {2, 0.5, 2, 1, 0.3, 20, 0}, {1, 1, 0.25, 3, 1, 50, 25}};
    const std::vector<std::uint32_t> seeds{1, 2, 3, 12345, 2026, 0, 4294967295u};
    const std::vector<int> reactions{500, 1, 137, 64, 65, 300, 1000};
    for (const ModelParameters& p : sets) {
        for (const char* path : {"avx512", "avx2", "scalar"}) {
            if (simd::Force(path))
                continue;
            SCOPED_TRACE(path);
            const auto times = SideBySide(p, seeds, reactions);
            for (std::size_t lane = 0; lane < seeds.size(); ++lane)
                EXPECT_EQ(times[lane], Alone(p, seeds[lane], reactions[lane])) << "lane " << lane;
            EXPECT_TRUE(times[7].empty()); // the idle lane gives nothing
        }
        simd::Force("");
    }
}

// A variate of 0 in a lane, as alone: the second draw from this seed is 0, a decay variate whose
// power by the smallest exponent there is stays 0 while every other rounds to 1.
TEST(SeriesLanes, AZeroVariateIsPoweredAsAlone)
{
    const ModelParameters p{5, 0.001, 1e-150, 0.5, 1e300, 10, 5};
    const std::uint32_t seed = 4275872522u;
    for (const char* path : {"avx512", "avx2", "scalar"}) {
        if (simd::Force(path))
            continue;
        SCOPED_TRACE(path);
        const auto alone = Alone(p, seed, 20);
        EXPECT_EQ(SideBySide(p, {seed}, {20})[0], alone);
        EXPECT_GT(alone[0], 1e100); // the pause of that decay variate
        EXPECT_EQ(alone[1], 5);     // no pause at all
    }
    simd::Force("");
}

TEST(SeriesLanes, StuckLaneStopsAtThePassLimit)
{
    ModelParameters p{5, 1, 1, 1e300, 0.5, 10, 5}; // every work variate rounds to 1
    SeriesLanes lanes(SeriesLanes::Constants::From(p, TrialConstants::From(p), 100));
    lanes.Start(3, 7, p.y0, 10);
    lanes.Run(); // a run holds 64 rounds at most
    EXPECT_FALSE(lanes.AtPassLimit(3));
    lanes.Run();
    EXPECT_TRUE(lanes.AtPassLimit(3));
    std::array<double, SeriesLanes::Rounds> collected{};
    EXPECT_EQ(lanes.Collect(3, collected.data()), 0u);
}

} // namespace
} // namespace torvale
