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
    double tiedAtMinimum = 0;          // share of the reactions at the minimum, within TieTolerance of it
    double minimumSpread = 0;          // standard deviation of the replicates' minima, when replicated
};

// The value at level (0 to 1) of sorted values, interpolated between order statistics.
double Quantile(const std::vector<double>& sorted, double level);

// The features of reaction times given series by series; series may be empty, not all of them.
Features Describe(const std::vector<std::vector<double>>& series);

// The features of simulated reaction times made of replicates of the observed data, each of
// seriesPerReplicate series in a row: the minimum and the share tied at it are the replicates'
// means, since the minimum of more reactions than were observed lies lower.
Features DescribeReplicates(const std::vector<std::vector<double>>& series, std::size_t seriesPerReplicate);

} // namespace torvale::fit
