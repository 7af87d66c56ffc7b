#pragma once

#include "ModelParameters.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvale::fit {

// The features of the data a fit is checked on, by name: the 10, 30, 50, 70 and 90 % quantiles
// and the slowest 1 % (the 99 % quantile), the autocorrelations at lags 1 to 10 within series,
// the mean of the first five reactions of every series and the share at the fastest time.
inline constexpr std::size_t CheckedFeatureCount = 18;
extern const std::array<std::string_view, CheckedFeatureCount> CheckedFeatureNames;

// The checked features of series; NaN for a lag no series is long enough for.
std::array<double, CheckedFeatureCount> CheckedFeatures(const std::vector<std::vector<double>>& series);

// One feature of the data among the copies simulated at the estimate.
struct FeatureCheck {
    std::string_view name;
    double observed = 0;
    // The band that holds every feature of 98 % of the copies at once: a data set the model
    // made at the estimate falls outside it somewhere one time in fifty.
    double low = 0;
    double high = 0;
    bool outside = false;
};

struct SimulationCheck {
    int copies = 0;
    // How many of its spreads (to its 16 % or 84 % point among the copies) a feature may lie
    // from its copies' median.
    double level = 0;
    std::vector<FeatureCheck> features; // those every copy has (a lag may be too long)

    // The features outside their bands, by name.
    std::vector<std::string> Misfits() const;
};

// Copies of the data simulated at the estimate, in series of the same lengths from one seed and
// rounded to the data's resolution (0: exact), and each observed feature placed among theirs.
// Nothing when the estimate cannot be simulated within maxPasses.
std::optional<SimulationCheck> CheckBySimulation(const std::vector<std::vector<double>>& series,
                                                 const ModelParameters& estimate, double resolution, std::uint32_t seed,
                                                 std::int64_t maxPasses, int copies);

// As many copies as a check of this many reactions takes: 1000, fewer for large data sets
// (some two million reactions in all), never under 200.
int CheckCopies(std::size_t reactions);

} // namespace torvale::fit
