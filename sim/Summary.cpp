#include "Summary.h"

#include <algorithm>
#include <cmath>
#include <charconv>
#include <string_view>

namespace torvale::sim {

Summary Summarize(std::vector<double>& times)
{
    Summary s;
    s.count = static_cast<std::int64_t>(times.size());
    if (times.empty())
        return s;
    const auto n = static_cast<double>(times.size());
    double sum = 0;
    for (const double t : times)
        sum += t;
    s.mean = sum / n;
    double squares = 0;
    for (const double t : times)
        squares += (t - s.mean) * (t - s.mean);
    s.standardDeviation = times.size() > 1 ? std::sqrt(squares / (n - 1)) : 0.0;
    s.standardError = s.standardDeviation / std::sqrt(n);
    const auto [low, high] = std::minmax_element(times.begin(), times.end());
    s.minimum = *low;
    s.maximum = *high;

    // Each quantile's order statistics lie after the previous one's, so the partial sorts
    // work on ever shorter tails.
    auto from = times.begin();
    for (std::size_t q = 0; q < Summary::Levels.size(); ++q) {
        const double h = (n - 1) * Summary::Levels[q];
        const auto lower = static_cast<std::size_t>(std::floor(h));
        const auto at = times.begin() + static_cast<std::ptrdiff_t>(lower);
        std::nth_element(from, at, times.end());
        double value = *at;
        if (lower + 1 < times.size() && h > static_cast<double>(lower)) {
            const double next = *std::min_element(at + 1, times.end());
            value += (h - static_cast<double>(lower)) * (next - value);
        }
        s.quantiles[q] = value;
        from = at;
    }
    return s;
}

namespace {

// Locale-independent, like the rest of the output.
std::string G(double value, int precision = 6)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision);
    return std::string(buffer, result.ptr);
}

} // namespace

std::string FormatSummary(const Summary& s, double stationaryMean, std::int64_t series, std::int64_t reactions)
{
    std::string text;
    const auto row = [&text](std::string_view label, const std::string& value) {
        text += label;
        text.append(label.size() < 21 ? 21 - label.size() : 1, ' ');
        text += value;
        text += '\n';
    };
    row("reactions", std::to_string(s.count) + " (" + std::to_string(series) + " series of "
                         + std::to_string(reactions) + ")");
    row("mean reaction time", G(s.mean) + "  (standard error " + G(s.standardError, 3) + ")");
    row("standard deviation", G(s.standardDeviation));
    row("minimum", G(s.minimum));
    for (std::size_t q = 0; q < Summary::Levels.size(); ++q)
        row(std::to_string(static_cast<int>(std::lround(Summary::Levels[q] * 100))) + " % quantile", G(s.quantiles[q]));
    row("maximum", G(s.maximum));
    row("stationary mean", G(stationaryMean) + "  = A (1 + a1/a0)");
    if (s.standardError > 0) {
        const double z = (s.mean - stationaryMean) / s.standardError;
        std::string value = z >= 0 ? "+" : "";
        value += G(z, 3);
        row("mean - stationary", value + " standard errors");
    }
    return text;
}

} // namespace torvale::sim
