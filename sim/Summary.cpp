/*
 * Lays out a Summary as text, one labelled figure per line with the values aligned in a column.
 * The row lambda appends to a single string, and the last line, which sets the sample mean against
 * the stationary one, appears only when there is a standard error to divide by.
 */
#include "Summary.h"

#include "CommandLine.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace torvale::sim {

namespace {

// Locale-independent, like the rest of the output.
using cli::General;

} // namespace

std::string FormatSummary(const Summary& s, double stationaryMean, std::int64_t series, std::int64_t reactions)
{
    std::string text;
    const auto row = [&text](std::string_view label, const std::string& value) {
        text += label;
        // "minimum" has 7 characters and gets 14 spaces; a label of 21 or more still gets one.
        text.append(label.size() < 21 ? 21 - label.size() : 1, ' ');
        text += value;
        text += '\n';
    };
    row("reactions", std::to_string(s.count) + " (" + std::to_string(series) + " series of "
                         + std::to_string(reactions) + ")");
    row("mean reaction time", General(s.mean) + "  (standard error " + General(s.standardError, 3) + ")");
    row("standard deviation", General(s.standardDeviation));
    row("minimum", General(s.minimum));
    // Rounded, since a level such as 0.1 has no exact binary value and truncating could print one
    // too few.
    for (std::size_t q = 0; q < Summary::Levels.size(); ++q)
        row(std::to_string(static_cast<int>(std::lround(Summary::Levels[q] * 100))) + " % quantile", General(s.quantiles[q]));
    row("maximum", General(s.maximum));
    row("stationary mean", General(stationaryMean) + "  = A (1 + a1/a0)");
    if (s.standardError > 0) {
        const double z = (s.mean - stationaryMean) / s.standardError;
        std::string value = z >= 0 ? "+" : "";
        value += General(z, 3);
        row("mean - stationary", value + " standard errors");
    }
    return text;
}

} // namespace torvale::sim
