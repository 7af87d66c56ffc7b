#pragma once

#include <array>
#include <vector>

namespace torvale::fit {

// What a fit compares between observed and simulated reaction times of a participant.
struct Features {
    static constexpr std::array<double, 5> Levels{0.10, 0.30, 0.50, 0.70, 0.90};

    double mean = 0;
    double standardDeviation = 0;      // with n - 1
    std::array<double, 5> quantiles{}; // interpolated between order statistics
    double lag1 = 0;                   // autocorrelation of neighbours within a series
    double firstFive = 0;              // mean of the first five reactions of every series
    double minimum = 0;
    double tiedAtMinimum = 0;          // share of the reactions at the minimum, within 1e-9 of it
};

// The value at level (0 to 1) of sorted values, interpolated between order statistics.
double Quantile(const std::vector<double>& sorted, double level);

// The features of reaction times given series by series; series may be empty, not all of them.
Features Describe(const std::vector<std::vector<double>>& series);

} // namespace torvale::fit
