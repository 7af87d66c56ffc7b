#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace torvale::sim {

struct Summary {
    std::int64_t count = 0;
    double mean = 0;
    double standardDeviation = 0; // with n - 1
    double standardError = 0;
    double minimum = 0;
    double maximum = 0;
    static constexpr std::array<double, 5> Levels{0.10, 0.25, 0.50, 0.75, 0.90};
    std::array<double, 5> quantiles{}; // interpolated between order statistics
};

// Reorders times.
Summary Summarize(std::vector<double>& times);

std::string FormatSummary(const Summary& summary, double stationaryMean, std::int64_t series,
                          std::int64_t reactions);

} // namespace torvale::sim
