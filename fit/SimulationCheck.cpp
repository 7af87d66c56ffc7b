#include "SimulationCheck.h"

#include "Features.h"
#include "SimulateLike.h"
#include "TieTolerance.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace torvale::fit {

const std::array<std::string_view, CheckedFeatureCount> CheckedFeatureNames = {
    "quantile_10", "quantile_30", "quantile_50", "quantile_70", "quantile_90", "quantile_99", "acf_1",
    "acf_2",       "acf_3",       "acf_4",       "acf_5",       "acf_6",       "acf_7",       "acf_8",
    "acf_9",       "acf_10",      "first_five",  "share_at_fastest"};

namespace {

constexpr std::size_t Quantiles = 6;
constexpr std::size_t Lags = 10;
constexpr double FamilyLevel = 0.02;

} // namespace

std::array<double, CheckedFeatureCount> CheckedFeatures(const std::vector<std::vector<double>>& series)
{
    std::array<double, CheckedFeatureCount> f;
    f.fill(std::numeric_limits<double>::quiet_NaN());
    std::vector<double> all;
    double firstFive = 0;
    std::size_t firstCount = 0;
    for (const auto& s : series) {
        all.insert(all.end(), s.begin(), s.end());
        for (std::size_t i = 0; i < std::min<std::size_t>(5, s.size()); ++i, ++firstCount)
            firstFive += s[i];
    }
    if (all.empty())
        return f;
    double mean = 0;
    for (const double t : all)
        mean += t;
    mean /= static_cast<double>(all.size());
    double squares = 0;
    for (const double t : all)
        squares += (t - mean) * (t - mean);
    // Pairs within a series, about the overall mean, as the lag-1 feature of a fit.
    for (std::size_t lag = 1; lag <= Lags; ++lag) {
        double products = 0;
        bool any = false;
        for (const auto& s : series)
            for (std::size_t i = lag; i < s.size(); ++i) {
                products += (s[i - lag] - mean) * (s[i] - mean);
                any = true;
            }
        if (any && squares > 0)
            f[Quantiles + lag - 1] = products / squares;
    }
    std::sort(all.begin(), all.end());
    for (std::size_t q = 0; q < Features::Levels.size(); ++q)
        f[q] = Quantile(all, Features::Levels[q]);
    f[Quantiles - 1] = Quantile(all, 0.99);
    f[Quantiles + Lags] = firstFive / static_cast<double>(firstCount);
    const auto tied = std::upper_bound(all.begin(), all.end(), all.front() * (1 + TieTolerance)) - all.begin();
    f[Quantiles + Lags + 1] = static_cast<double>(tied) / static_cast<double>(all.size());
    return f;
}

std::vector<std::string> SimulationCheck::Misfits() const
{
    std::vector<std::string> names;
    for (const FeatureCheck& f : features)
        if (f.outside)
            names.emplace_back(f.name);
    return names;
}

int CheckCopies(std::size_t reactions)
{
    return static_cast<int>(std::clamp<std::size_t>(2'000'000 / std::max<std::size_t>(reactions, 1), 200, 1000));
}

std::optional<SimulationCheck> CheckBySimulation(const std::vector<std::vector<double>>& series,
                                                 const ModelParameters& estimate, double resolution, std::uint32_t seed,
                                                 std::int64_t maxPasses, int copies)
{
    std::vector<std::size_t> lengths;
    for (int c = 0; c < copies; ++c)
        for (const auto& s : series)
            lengths.push_back(s.size());
    auto simulated = SimulateLike(estimate, lengths, seed, maxPasses);
    if (!simulated)
        return std::nullopt;
    // Read off the same clock as the data, or ties at the fastest would differ by the clock alone.
    if (resolution > 0)
        for (auto& s : *simulated)
            for (double& t : s)
                t = std::max(1.0, std::round(t / resolution)) * resolution;
    const std::array<double, CheckedFeatureCount> observed = CheckedFeatures(series);
    std::vector<std::array<double, CheckedFeatureCount>> byCopy;
    for (int c = 0; c < copies; ++c) {
        const auto first = simulated->begin() + static_cast<std::ptrdiff_t>(c * series.size());
        byCopy.push_back(CheckedFeatures({first, first + static_cast<std::ptrdiff_t>(series.size())}));
    }
    // Each feature's median over the copies and its spread either side (to the 16 % and 84 %
    // points, a standard deviation for a normal), so that skewed features are measured fairly;
    // a side without copies beyond the median has none, and only the data can lie there.
    struct Scale {
        std::size_t feature;
        double median, below, above;
        double Deviation(double v) const
        {
            const double d = v - median;
            const double spread = d < 0 ? below : above;
            return d == 0 ? 0.0 : spread > 0 ? std::fabs(d) / spread : std::numeric_limits<double>::infinity();
        }
    };
    std::vector<Scale> scales;
    for (std::size_t k = 0; k < CheckedFeatureCount; ++k) {
        std::vector<double> values;
        for (const auto& copy : byCopy)
            if (!std::isnan(copy[k]))
                values.push_back(copy[k]);
        if (std::isnan(observed[k]) || values.size() != byCopy.size())
            continue; // a lag some copy, or the data, is too short for
        std::sort(values.begin(), values.end());
        const double median = Quantile(values, 0.5);
        // A feature of few values (a share at the fastest on a coarse clock) may have most
        // copies at its median: then its spread on that side is read further out, where a normal
        // lies 2.07 and about 3.2 spreads away, so that the copies beyond are never infinitely far.
        const auto spread = [&](double at16, double at2, double extreme) {
            const std::array<std::pair<double, double>, 3> reads{{{at16, 1.0}, {at2, 2.07}, {extreme, 3.2}}};
            for (const auto& [at, spreads] : reads)
                if (std::fabs(at - median) > 0)
                    return std::fabs(at - median) / spreads;
            return 0.0; // no copy lies beyond on this side
        };
        scales.push_back({k, median, spread(Quantile(values, 0.16), Quantile(values, 0.02), values.front()),
                          spread(Quantile(values, 0.84), Quantile(values, 0.98), values.back())});
    }
    // The band for all features at once: the largest deviation of each copy, and the level that
    // 98 % of the copies keep all their features within.
    std::vector<double> largest;
    for (const auto& copy : byCopy) {
        double most = 0;
        for (const Scale& scale : scales)
            most = std::max(most, scale.Deviation(copy[scale.feature]));
        largest.push_back(most);
    }
    std::sort(largest.begin(), largest.end());
    const double level = largest.empty() ? 0.0 : Quantile(largest, 1 - FamilyLevel);
    SimulationCheck check;
    check.copies = copies;
    check.level = level;
    for (const Scale& scale : scales) {
        FeatureCheck f;
        f.name = CheckedFeatureNames[scale.feature];
        f.observed = observed[scale.feature];
        f.low = scale.median - level * scale.below;
        f.high = scale.median + level * scale.above;
        f.outside = scale.Deviation(f.observed) > level;
        check.features.push_back(f);
    }
    return check;
}

} // namespace torvale::fit
