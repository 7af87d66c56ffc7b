#include "Ties.h"
#include "TieTolerance.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace torvale::fit {

std::size_t StrayAllowance(std::size_t reactions)
{
    return std::max<std::size_t>(2, reactions / 20);
}

namespace {

// How many times chance puts on one value of the clock's step at sorted[first, last) (rounded
// times), from the value's nearest other times: the values out to the eighth of them on either
// side. A few neighbouring values alone, often empty where times are sparse, made any three
// alike look like more than chance.
double PerValue(const std::vector<double>& sorted, std::size_t first, std::size_t last, double resolution,
                std::size_t neighbours = 8)
{
    const double value = sorted[first];
    std::size_t below = first, above = last, taken = 0;
    double reach = resolution;
    while (taken < neighbours && (below > 0 || above < sorted.size())) {
        const double down = below > 0 ? value - sorted[below - 1] : std::numeric_limits<double>::infinity();
        const double up = above < sorted.size() ? sorted[above] - value : std::numeric_limits<double>::infinity();
        reach = std::max(reach, std::min(down, up));
        if (down <= up)
            --below;
        else
            ++above;
        ++taken;
    }
    // Every time as far as the last one taken counts, also those tying with it.
    const auto low = std::lower_bound(sorted.begin(), sorted.end(), value - reach - resolution / 2);
    const auto high = std::upper_bound(sorted.begin(), sorted.end(), value + reach + resolution / 2);
    const auto near = static_cast<double>(high - low) - static_cast<double>(last - first);
    // At the edge of the times (the fastest, or past it only guesses far off) one side is empty:
    // the others are spread over the values of one side.
    const double sides = (low != sorted.begin() + static_cast<std::ptrdiff_t>(first)) +
                         (high != sorted.begin() + static_cast<std::ptrdiff_t>(last));
    return near / (std::max(1.0, sides) * std::round(reach / resolution));
}

// How much more than chance (PerValue) a clock puts on each of the values it produces, read
// where the times are dense (two or more to a value over their forty nearest). A clock that
// skips values moves their times to the ones it keeps; one that favours values draws times to
// them; one that produces every value alike puts 1 on each. Each value's own count is a Poisson
// count about that, shrunk to the values' mean by its share of their spread (empirical Bayes),
// so that a few counts high by chance do not make a clock look irregular.
std::vector<double> ClockGathering(const std::vector<double>& sorted, double resolution)
{
    std::vector<double> ratios, noises;
    for (std::size_t i = 0; i < sorted.size();) {
        std::size_t j = i + 1;
        while (j < sorted.size() && sorted[j] - sorted[i] <= resolution / 2)
            ++j;
        if (PerValue(sorted, i, j, resolution, 40) >= 2) {
            // Only the values holding a time are seen, hence the factor 1 - e^-m.
            const double m = PerValue(sorted, i, j, resolution);
            ratios.push_back(static_cast<double>(j - i) * -std::expm1(-m) / m);
            noises.push_back(1 / m);
        }
        i = j;
    }
    if (ratios.empty())
        return ratios;
    const auto n = static_cast<double>(ratios.size());
    double mean = 0, spread = 0, noise = 0;
    for (const double r : ratios)
        mean += r / n;
    // Of a ratio: the Poisson spread of its count, m g / m², and that of its eight neighbours, g² / 8.
    for (double& v : noises)
        v = mean * v + mean * mean / 8;
    for (std::size_t v = 0; v < ratios.size(); ++v) {
        spread += (ratios[v] - mean) * (ratios[v] - mean) / n;
        noise += noises[v] / n;
    }
    spread = std::max(0.0, spread - noise);
    for (std::size_t v = 0; v < ratios.size(); ++v)
        ratios[v] = mean + spread / (spread + noises[v]) * (ratios[v] - mean);
    return ratios;
}

// P(N >= count) for N ~ Poisson(mean).
double PoissonTail(double mean, int count)
{
    double term = std::exp(-mean), sum = 0;
    for (int k = 0; k < count; ++k) {
        sum += term;
        term *= mean / (k + 1);
    }
    return std::max(0.0, 1 - sum);
}

// TiesByChance, with the clock's gathering (ClockGathering) read once.
bool ByChance(const std::vector<double>& sorted, std::size_t first, std::size_t last, double resolution,
              const std::vector<double>& gathering)
{
    if (resolution <= 0)
        return false;
    if (last - first < 3)
        return true;
    // The values a tie at A may be found at: those of the fastest times, up to the guesses
    // allowed below A.
    const double values = std::round((sorted[std::min(StrayAllowance(sorted.size()), sorted.size() - 1)] - sorted.front()) / resolution) + 1;
    const double m = PerValue(sorted, first, last, resolution);
    const auto count = static_cast<int>(last - first);
    // The value may gather as much as any value the clock produces.
    double chance = gathering.empty() ? PoissonTail(m, count) : 0.0;
    for (const double g : gathering)
        chance += PoissonTail(m * g, count) / static_cast<double>(gathering.size());
    return chance >= 1e-2 / values;
}

} // namespace

bool TiesByChance(const std::vector<double>& sorted, std::size_t first, std::size_t last, double resolution)
{
    return ByChance(sorted, first, last, resolution, resolution > 0 ? ClockGathering(sorted, resolution) : std::vector<double>{});
}

std::vector<double> SortedTimes(const std::vector<std::vector<double>>& series)
{
    std::vector<double> sorted;
    for (const auto& s : series)
        sorted.insert(sorted.end(), s.begin(), s.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

std::optional<double> TiedTime(const std::vector<double>& sorted, double resolution)
{
    if (sorted.empty())
        return std::nullopt;
    const double tie = std::max(resolution / 2, TieTolerance * sorted.front());
    std::optional<std::vector<double>> gathering;
    for (std::size_t i = 0; i <= StrayAllowance(sorted.size()) && i < sorted.size();) {
        std::size_t j = i + 1;
        while (j < sorted.size() && sorted[j] - sorted[i] <= tie)
            ++j;
        if (j - i >= 3 && resolution > 0 && !gathering)
            gathering = ClockGathering(sorted, resolution);
        if (j - i >= 2 && !ByChance(sorted, i, j, resolution, gathering ? *gathering : std::vector<double>{}))
            return sorted[i];
        i = j;
    }
    return std::nullopt;
}

double Resolution(const std::vector<std::vector<double>>& series)
{
    // The coarsest of 5, 2 and 1 times a power of ten that every time is a whole multiple of.
    for (int e = 3; e >= -9; --e) {
        for (const double step : {5.0, 2.0, 1.0}) {
            const double unit = step * std::pow(10.0, e);
            bool all = true;
            for (const auto& times : series) {
                for (const double rt : times) {
                    // Beyond a billion units a double cannot tell a whole number of them apart.
                    const double q = rt / unit;
                    if (!(std::fabs(q) < 1e9) || std::fabs(q - std::round(q)) > 1e-6) {
                        all = false;
                        break;
                    }
                }
                if (!all)
                    break;
            }
            if (all)
                return unit;
        }
    }
    return 0;
}

} // namespace torvale::fit
