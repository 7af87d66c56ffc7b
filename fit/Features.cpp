/*
 * Reduces reaction times, given series by series, to the few numbers a fit compares. Describe
 * pools the series for most features but keeps them apart for the early mean and the correlation
 * of neighbours, then sorts the pool to read off quantiles, minimum and ties. DescribeReplicates
 * starts from that pooled result and replaces the features of the fastest reactions with averages
 * over blocks of series.
 */
#include "Features.h"

#include "TieTolerance.h"

#include <algorithm>
#include <cmath>

namespace torvale::fit {

// Needs ascending values and at least one of them. Four values at level 0.5 give h = 1.5, halfway
// between sorted[1] and sorted[2]; at level 1 the clamp on upper keeps the read inside.
double Quantile(const std::vector<double>& sorted, double level)
{
    const double h = (static_cast<double>(sorted.size()) - 1) * level;
    const auto lower = static_cast<std::size_t>(std::floor(h));
    const std::size_t upper = std::min(lower + 1, sorted.size() - 1);
    return sorted[lower] + (h - static_cast<double>(lower)) * (sorted[upper] - sorted[lower]);
}

Features Describe(const std::vector<std::vector<double>>& series)
{
    Features f;
    std::vector<double> all;
    double firstFiveSum = 0;
    std::size_t firstFiveCount = 0;
    for (const auto& s : series) {
        all.insert(all.end(), s.begin(), s.end());
        for (std::size_t i = 0; i < std::min<std::size_t>(5, s.size()); ++i) {
            firstFiveSum += s[i];
            ++firstFiveCount;
        }
    }
    // Nothing can be averaged or sorted, so the features stay at their zeros.
    if (all.empty())
        return f;
    const auto n = static_cast<double>(all.size());
    double sum = 0;
    for (const double t : all)
        sum += t;
    f.mean = sum / n;
    double squares = 0;
    for (const double t : all)
        squares += (t - f.mean) * (t - f.mean);
    f.standardDeviation = all.size() > 1 ? std::sqrt(squares / (n - 1)) : 0.0;
    f.firstFive = firstFiveCount ? firstFiveSum / static_cast<double>(firstFiveCount) : 0.0;

    // Neighbours within a series, about the overall mean.
    double products = 0;
    for (const auto& s : series)
        for (std::size_t i = 1; i < s.size(); ++i)
            products += (s[i - 1] - f.mean) * (s[i] - f.mean);
    // The divisor is the sum of squares over all reactions, though a series' first reaction has no
    // product; identical times give 0.
    f.lag1 = squares > 0 ? products / squares : 0.0;

    std::sort(all.begin(), all.end());
    for (std::size_t q = 0; q < Features::Levels.size(); ++q)
        f.quantiles[q] = Quantile(all, Features::Levels[q]);
    f.minimum = all.front();
    // A reaction without a pause takes exactly A, give or take the rounding of its last phase.
    const auto tied = std::upper_bound(all.begin(), all.end(), f.minimum * (1 + TieTolerance)) - all.begin();
    f.tiedAtMinimum = static_cast<double>(tied) / n;
    return f;
}

Features DescribeReplicates(const std::vector<std::vector<double>>& series, std::size_t seriesPerReplicate)
{
    Features f = Describe(series);
    if (seriesPerReplicate == 0 || series.size() <= seriesPerReplicate)
        return f;
    double minimum = 0;
    double squares = 0;
    double tied = 0;
    std::size_t replicates = 0;
    // An incomplete block at the end is left out of the averages.
    for (std::size_t first = 0; first + seriesPerReplicate <= series.size(); first += seriesPerReplicate) {
        const Features one = Describe({series.begin() + static_cast<std::ptrdiff_t>(first),
                                       series.begin() + static_cast<std::ptrdiff_t>(first + seriesPerReplicate)});
        minimum += one.minimum;
        squares += one.minimum * one.minimum;
        tied += one.tiedAtMinimum;
        ++replicates;
    }
    const auto r = static_cast<double>(replicates);
    f.minimum = minimum / r;
    // Rounding can take the difference of squares slightly below zero, which the square root would
    // turn into NaN.
    f.minimumSpread = replicates > 1 ? std::sqrt(std::max(0.0, (squares - r * f.minimum * f.minimum) / (r - 1))) : 0.0;
    f.tiedAtMinimum = tied / static_cast<double>(replicates);
    return f;
}

} // namespace torvale::fit
