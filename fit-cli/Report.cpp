/*
 * Writes the fit of one participant in two forms, Report as text for people and CsvRow as one line
 * for programs. Both walk ParameterTable and take the values from fit::Fields by the same index,
 * so the table, the fields, settings.fixed and the intervals must share one order. Numbers pass
 * through General, and both forms still give the estimates when the fit has failed.
 */
#include "Report.h"

#include "CommandLine.h"
#include "TrialKernel.h"

#include <algorithm>


namespace torvale::fitcli {
namespace {

// Locale-independent, like the rest of the output.
using cli::General;

std::string Padded(std::string text, std::size_t width)
{
    // At least one space follows the text, so neighbouring columns never run together: "A" at
    // width 18 becomes 18 characters, while a text of 18 becomes 19 and pushes the rest of its
    // line to the right.
    text.resize(std::max(width, text.size() + 1), ' ');
    return text;
}

// A name for the CSV: quoted when it holds a comma, a quote or a line break.
std::string CsvText(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    // A quote inside is doubled, the usual CSV rule: a"b is written as "a""b".
    for (const char c : text)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + '"';
}

} // namespace

std::string Report(const fit::Participant& participant, const fit::FitResult& fit,
                   const fit::FitSettings& settings, double seconds,
                   const std::optional<std::array<fit::Interval, 7>>& intervals)
{
    std::string text = "participant " + participant.name + "  (" + std::to_string(participant.Reactions())
        + " reactions in " + std::to_string(participant.series.size()) + " series)\n";
    // The numbers are still printed after a failure, so this warning has to come before them.
    if (fit.failure)
        text += "  THE FIT FAILED: " + *fit.failure + "; what follows is no fit to the data\n";
    for (std::size_t i = 0; i < ParameterTable.size(); ++i) {
        std::string line = "  " + Padded(std::string(ParameterTable[i].name), 18) + Padded(General(fit::Fields(fit.estimate)[i]), 14);
        // A held parameter was not estimated, so its line says "held" in place of an interval.
        if (intervals && !settings.fixed[i]) {
            std::string interval(1, '[');
            interval.append(General((*intervals)[i].low)).append(", ").append(General((*intervals)[i].high)).append("]");
            line += Padded(std::move(interval), 26);
        }
        if (settings.fixed[i])
            line += "held";
        else if (i == 0 && fit.pinnedA)
            line += "the fastest reaction, which several reactions tie at";
        // Padding is left at the end of a line that gets no note, and is trimmed here.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        text += line + '\n';
    }
    // Index 0 is A. The remark is for an A that was estimated without a tie at the fastest time;
    // if UndecidedA finds a range that fits as well, the range is given instead of the general
    // caution.
    if (!settings.fixed[0] && !fit.pinnedA) {
        if (const auto undecided = fit::UndecidedA(fit, settings)) {
            text += "  (no reactions tie at the fastest, and the data do not decide A: A from " + General(undecided->A.low)
                + " to " + General(undecided->A.high) + ",\n   a1/a0 from " + General(undecided->ratio.low) + " to "
                + General(undecided->ratio.high) + ", fit as well)\n";
        } else {
            text += "  (no reactions tie at the fastest, so A and a1/a0 rest on the shape of the distribution\n"
                    "   alone and are weakly determined)\n";
        }
    }
    if (!settings.fixed[5])
        text += "  (M free: a1, a0, c0, M and y0 scaled together give the same reaction times, so only\n"
                "   their ratios to M are determined)\n";
    const ModelParameters& e = fit.estimate;
    text += "  " + Padded("stationary mean", 18) + General(StationaryMean(e)) + '\n';
    text += "  " + Padded("distance", 18) + General(fit.distance, 4) + "  (" + std::to_string(fit.evaluations)
        + " evaluations, " + General(seconds, 3) + " s)\n";
    text += "  " + Padded("", 26) + Padded("observed", 14) + "fitted\n";
    // Uses the column widths of the heading line above, where an empty label fills the same 26
    // characters. Change them together.
    const auto row = [&text](const std::string& label, double observed, double fitted) {
        text += "  " + Padded(label, 26) + Padded(General(observed), 14) + General(fitted) + '\n';
    };
    const fit::Features& o = fit.observed;
    const fit::Features& f = fit.fitted;
    row("mean", o.mean, f.mean);
    row("standard deviation", o.standardDeviation, f.standardDeviation);
    for (std::size_t q = 0; q < fit::Features::Levels.size(); ++q)
        row(std::to_string(static_cast<int>(fit::Features::Levels[q] * 100 + 0.5)) + " % quantile", o.quantiles[q],
            f.quantiles[q]);
    row("lag-1 autocorrelation", o.lag1, f.lag1);
    row("mean of first five", o.firstFive, f.firstFive);
    row("fastest", o.minimum, f.minimum);
    row("share at the fastest", o.tiedAtMinimum, f.tiedAtMinimum);
    return text;
}

// The order follows CsvHeader. 17 significant digits are enough for a double to be read back
// unchanged.
std::string CsvRow(const fit::Participant& participant, const fit::FitResult& fit,
                   const std::optional<std::array<fit::Interval, 7>>& intervals)
{
    std::string row = CsvText(participant.name) + ',' + std::to_string(participant.Reactions());
    const ModelParameters& e = fit.estimate;
    for (std::size_t i = 0; i < ParameterTable.size(); ++i)
        row += ',' + General(fit::Fields(e)[i], 17);
    row += ',' + General(StationaryMean(e), 17) + ',' + General(fit.distance, 17) + ',' + std::to_string(fit.evaluations);
    // Adds a low and a high for each of the 7 parameters, held ones included, so that rows with
    // intervals have 14 more columns whatever was held. The rows of one table should therefore all
    // have them or all go without.
    if (intervals)
        for (const fit::Interval& interval : *intervals)
            row += ',' + General(interval.low, 17) + ',' + General(interval.high, 17);
    // Quoted like a name, since a status may contain commas.
    return row + ',' + CsvText(fit.Status()) + '\n';
}

} // namespace torvale::fitcli
