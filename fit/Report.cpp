/*
 * Turns finished fits into two outputs: indented text for a reader, and typed fields for a table.
 * Report and SharedReport join lines built by small helpers, while RowFields, SharedRowFields and
 * ExtraFields gather values, the first two also written out as text through CsvFields. Column
 * names and values come from separate functions and are matched by position alone, so a field
 * added to one needs its name at the same place in the other. A failed fit keeps its row's length,
 * with NaN for its likelihood, derived and shared values. Nothing is kept between calls or
 * printed: the functions return strings or vectors.
 */
#include "Report.h"

#include "NumberFormat.h"
#include "TrialKernel.h"

#include <algorithm>
#include <cmath>
#include <limits>


namespace torvale::fit {
namespace {

// Fills up to the width, but leaves at least one space after the text, so a long entry shifts its
// line rather than running into the next column: 16 characters padded to 14 come back as 17.
std::string Padded(std::string text, std::size_t width)
{
    text.resize(std::max(width, text.size() + 1), ' ');
    return text;
}

// A name for the CSV: quoted when it holds a comma, a quote or a line break.
std::string CsvText(const std::string& text)
{
    // A semicolon needs no quotes, which is why lists within a field are joined by it.
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    // A quote inside the text is doubled, so a"b becomes "a""b".
    for (const char c : text)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + '"';
}

// A real for the CSV with 17 digits; empty where there is none (NaN).
std::string CsvNumber(double value)
{
    // 17 significant digits are enough to read the same double back.
    return std::isnan(value) ? std::string() : General(value, 17);
}

// Fields as CSV: reals with 17 significant digits, NaN empty; each after a comma, or the first
// without one.
std::string CsvFields(const std::vector<Field>& fields, bool leadingComma)
{
    std::string text;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i || leadingComma)
            text += ',';
        // What is neither a double nor an int64_t is taken for a string: a further alternative in
        // Field would throw std::bad_variant_access here until it has a branch of its own.
        if (const auto* number = std::get_if<double>(&fields[i]))
            text += CsvNumber(*number);
        else if (const auto* count = std::get_if<std::int64_t>(&fields[i]))
            text += std::to_string(*count);
        else
            text += CsvText(std::get<std::string>(fields[i]));
    }
    return text;
}

using fit::Aic;
using fit::Bic;

// Indexed by the Quantity's number, so the order must be the enum's. Too few labels would still
// compile and leave null pointers at the end.
constexpr std::array<const char*, fit::QuantityCount> QuantityLabels = {
    "stationary mean", "k1 = c1 M/a1", "k0 = c0/a0", "a0/M", "c0/M", "y0/M", "A", "a1/a0", "c1"};

// An interval's end; an open one is as far as the search went, and may lie beyond.
std::string Bound(double value, bool open, const char* beyond)
{
    // The words follow the number: an open lower end of 0.2 reads "0.2 or less".
    return open ? General(value) + ' ' + beyond : General(value);
}

// A report line: the label, the value and what follows, without trailing spaces.
std::string Line(const std::string& label, double value, const std::string& after)
{
    std::string line = "  " + Padded(label, 18) + Padded(General(value), 14) + after;
    // Padded fills the value's column even when nothing comes after it, so those blanks are taken
    // off here.
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line + '\n';
}

// "[low, high]", an open end said as such.
std::string IntervalText(const fit::ProfileInterval& i)
{
    // Appended piece by piece: GCC 12 takes the chain of + for an overlapping copy.
    std::string text = "[";
    text.append(Bound(i.low, i.lowOpen, "or less")).append(", ").append(Bound(i.high, i.highOpen, "or more")).append("]");
    return text;
}

// What the data decide, quantity by quantity, with their profile intervals; and in words where
// the profile over A is flat.
std::string LikelihoodLines(const fit::FitResult& fit, const fit::FitSettings& settings, std::size_t reactions)
{
    // Read without a test: the caller makes sure that there is a likelihood, as Report does.
    const fit::LikelihoodEstimate& l = *fit.likelihood;
    std::string text = "  " + Padded("log-likelihood", 18) + General(l.logLikelihood, 8) + "  (AIC " + General(Aic(fit), 8)
        + ", BIC " + General(Bic(fit, reactions), 8) + ", " + std::to_string(fit::EstimatedParameters(fit)) + " estimated parameters)\n";
    text += "  what the data decide, with 95 % profile-likelihood intervals:\n";
    for (std::size_t q = 0; q < fit::QuantityCount; ++q) {
        const auto quantity = static_cast<fit::Quantity>(q);
        const fit::ProfileInterval& i = l.intervals[q];
        // The order of the cases matters for A. A tie at the fastest comes before "held", and a
        // computed interval is shown with the tie named beside it. The other quantities show their
        // interval, or nothing where none was computed.
        const std::string after = quantity == fit::Quantity::A && fit.pinnedA && i.computed
            ? IntervalText(i) + ", the tie at the fastest, within the clock's step"
            : quantity == fit::Quantity::A && fit.pinnedA ? "the fastest time several reactions tie at"
            : quantity == fit::Quantity::A && settings.fixed[PlaceA]              ? "held"
            : i.computed                                                     ? IntervalText(i)
                                                                             : "";
        text += Line(QuantityLabels[q], fit::QuantityOf(fit.estimate, quantity), after);
    }
    text += Line("lapse share", l.lapseShare, l.lapseInterval.computed ? IntervalText(l.lapseInterval) : "held");
    // A noise estimated at exactly 0 still counts, since its interval was computed; a noise held
    // at 0 does not, and then neither its line nor the remark on the coarser likelihood appears.
    const bool noisy = l.noiseInterval.computed || l.noise > 0; // timing noise in the model
    if (noisy)
        text += Line("timing noise", l.noise, l.noiseInterval.computed ? IntervalText(l.noiseInterval) : "held");
    const fit::ProfileInterval& A = l.intervals[static_cast<std::size_t>(fit::Quantity::A)];
    // Whether the data decide A is a question only where A was searched for: not tied to the
    // fastest time, not held, and with a profile to judge by.
    if (!fit.pinnedA && !settings.fixed[PlaceA] && A.computed) {
        if (fit::UndecidedByProfile(fit)) {
            const fit::ProfileInterval& r = l.intervals[static_cast<std::size_t>(fit::Quantity::ratio)];
            text += "  (no reactions tie at the fastest, and the data do not decide A: it fits as well\n   from "
                + Bound(A.low, A.lowOpen, "or less") + " to " + Bound(A.high, A.highOpen, "or more") + ", and a1/a0 from "
                + Bound(r.low, r.lowOpen, "or less") + " to " + Bound(r.high, r.highOpen, "or more") + ")\n";
        } else {
            text += "  (no reactions tie at the fastest; A rests on the shape of the distribution)\n";
        }
    }
    // Measured by the recovery study on 100 sets drawn apart from those the drop was chosen on
    // (each variant's share of intervals; the worst quantity, of 50 sets of a kind, in any).
    text += "  (the intervals end " + General(fit::IntervalDrop, 3)
        + " below the maximum, not at chi-square's 1.92: so calibrated, in\n"
          "   simulation they held the truth in 91 to 96 % of data sets, for some quantities in as few\n"
          "   as 41 of 50: see docs/likelihood-recovery.md)\n";
    if (l.cellsTimes > 1) {
        // Rounded to one decimal and without its sign, which the words "above" and "below" carry:
        // -3.26 becomes 3.3 below.
        const double by = std::round(std::fabs(l.coarserBy) * 10) / 10;
        text += "  (at the default cells the estimate rested on the grid's error, its log-likelihood " + General(by, 6)
            + (l.coarserBy > 0 ? " above" : " below") + "\n   that on twice the cells: so fitted again on twice the cells)\n";
    }
    // With noise the level is carried on the grid's nodes, not as the exact or rounded times'
    // points: a coarser reading, whose likelihood lies tens from theirs even at a noise near 0.
    if (noisy)
        text += "  (with timing noise the level is carried on the grid's nodes, a coarser likelihood: in\n"
                "   simulation 453 of 700 such intervals held the truth with the noise estimated, against\n"
                "   605 without it, at a 1 % clock and intervals ending 1.92 below the maximum)\n";
    return text;
}

// The standard distributions' fits, and where the model stands among them.
std::string StandardLines(const fit::FitResult& fit)
{
    // In the order of fit.standards, which is read by the same index.
    constexpr std::array<const char*, fit::StandardCount> Names = {"ex-Gaussian", "shifted lognormal", "shifted Wald"};
    std::string text = "  the same times fitted by standard distributions (3 parameters each):\n";
    for (std::size_t i = 0; i < fit::StandardCount; ++i) {
        const fit::StandardFit& s = (*fit.standards)[i];
        text += "  " + Padded(Names[i], 20) + "log-likelihood " + General(s.logLikelihood, 8) + "  (AIC "
            + General(s.Aic(), 8) + ")\n";
    }
    if (!fit.likelihood) {
        // The model is compared by AIC, which needs its likelihood. Where CompareWithStandards
        // gives nothing, the table stands without a verdict.
        text += "  (the features fit has no likelihood to set beside these: --method likelihood compares)\n";
    } else if (const auto against = fit::CompareWithStandards(fit)) {
        const std::string label(fit::StandardLabels[static_cast<std::size_t>(against->best)]);
        if (against->aicAbove < 0)
            text += "  (the model fits better than each, by " + fit::AicUnits(against->aicAbove) + " AIC units or more)\n";
        else if (against->aicAbove <= fit::WorseAic)
            text += "  (the model fits worse than " + label + " by " + fit::AicUnits(against->aicAbove)
                + " AIC units: within " + General(fit::WorseAic) + ", about as well)\n";
        // More than that is among the warnings.
    }
    return text;
}

// The features outside what data sets simulated at the estimate keep within.
std::string CheckLines(const fit::FitResult& fit)
{
    // Without simulated copies there is no band to compare with, which must not read like a passed
    // check.
    if (!fit.check)
        return "  (the estimate could not be simulated, so it was not checked against simulation)\n";
    std::string text = "  features against " + std::to_string(fit.check->copies) + " data sets simulated at the estimate";
    if (fit.check->Misfits().empty())
        return text + ": all within their 98 % band\n";
    text += ", outside their 98 % band:\n";
    for (const fit::FeatureCheck& f : fit.check->features)
        if (f.outside) {
            std::string band = "[";
            band.append(General(f.low)).append(", ").append(General(f.high)).append("]");
            text += "  " + Padded(std::string(f.name), 26) + Padded(General(f.observed), 14) + band + '\n';
        }
    return text;
}

} // namespace

// Follows the end of RowFields: the values of StandardColumnValues in their order, then the
// misfit.
std::string CsvStandardColumns()
{
    std::string columns;
    for (const std::string& name : fit::StandardColumnNames())
        columns.append(",").append(name);
    return columns + ",misfit";
}

// Names the block that RowFields adds for the likelihood method, in the same order: three
// criteria, two ends per quantity, then the lapse share and the noise with two ends each. With
// nine quantities that makes 3 + 18 + 6 = 27 columns.
std::string CsvLikelihoodColumns()
{
    std::string columns = ",loglik,aic,bic";
    for (const char* name : fit::QuantityNames)
        columns.append(",").append(name).append("_profile_lo,").append(name).append("_profile_hi");
    return columns + ",lapse_share,lapse_share_profile_lo,lapse_share_profile_hi,sigma,sigma_profile_lo,sigma_profile_hi";
}

// The header's last character, its line break, is dropped so that further columns can be appended;
// the caller ends the line.
std::string CsvLeadingColumns(bool conditions)
{
    std::string header(CsvHeader.substr(0, CsvHeader.size() - 1));
    // Goes in before the first comma, so "a,b" becomes "a,condition,b", the place where RowFields
    // puts the condition. RowFields writes it for participants whose condition is not empty, so
    // the flag has to agree with the participants.
    if (conditions)
        header.insert(header.find(',') , ",condition");
    return header;
}

// The order is that of SharedRowFields: the list of shared names, one estimate per entry of
// ParameterTable, the lapse share, then the two log-likelihoods and the test.
std::string CsvSharedColumns()
{
    std::string columns = ",shared";
    for (const ParameterInfo& parameter : ParameterTable)
        columns.append(",shared_").append(parameter.name);
    return columns + ",shared_lapse_share,shared_loglik,free_loglik,lr_statistic,lr_df,lr_p";
}

// One condition's part of a joint fit. A null or failed fit gives as many fields as a good one, so
// its row stays in line with the header; the names of the shared parameters are filled in either
// way.
std::vector<Field> SharedRowFields(const SharedFit* fit, std::size_t condition, const SharedParameters& shared)
{
    std::string names;
    // M is left out of the list even where it is marked as shared.
    for (std::size_t i = 0; i < ParameterTable.size(); ++i)
        if (shared[i] && i != PlaceM)
            names.append(names.empty() ? "" : ";").append(ParameterTable[i].name);
    std::vector<Field> fields{names};
    const bool fitted = fit && fit->outcome.Ok();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Replaces the value when there is no fit, but its argument is evaluated before the call. The
    // calls below therefore test fitted themselves before they reach through fit, which may be
    // null.
    const auto value = [&](double v) { fields.emplace_back(fitted ? v : nan); };
    // The default parameters only supply the right number of fields; their values are replaced by
    // NaN.
    for (const double v : fit::Fields(fitted ? fit->estimates[condition] : ModelParameters{}))
        value(v);
    value(fitted ? fit->lapseShares[condition] : nan);
    value(fitted ? fit->logLikelihood : nan);
    value(fitted ? fit->freeLogLikelihood : nan);
    value(fitted ? fit->statistic : nan);
    // The degrees are an integer in a fitted row and NaN otherwise, two different alternatives of
    // Field, so the lambda for doubles cannot write them.
    if (fitted)
        fields.emplace_back(static_cast<std::int64_t>(fit->degrees));
    else
        fields.emplace_back(nan);
    value(fitted ? fit->p : nan);
    return fields;
}

std::string CsvSharedFields(const SharedFit* fit, std::size_t condition, const SharedParameters& shared)
{
    // The leading comma lets the text be put straight behind a row's own fields, as CsvRow does.
    return CsvFields(SharedRowFields(fit, condition, shared), true);
}

// The conditions must be at least one, and in the same order as the fit's estimates and lapse
// shares, which are read by the same index.
std::string SharedReport(const std::vector<const Participant*>& conditions, const SharedFit& fit,
                         const SharedParameters& shared)
{
    std::string names;
    // Commas between the names and "and" before the last: "x and y", or "x, y and z".
    for (std::size_t c = 0; c < conditions.size(); ++c)
        names.append(c == 0 ? "" : c + 1 == conditions.size() ? " and " : ", ").append(conditions[c]->condition);
    const std::string common = SharedNames(shared);
    std::string text = "participant " + conditions.front()->name + ": conditions " + names + " fitted together, "
        + common + " in common\n";
    if (!fit.outcome.Ok())
        return text + "  THE JOINT FIT FAILED: " + fit.outcome.Why() + "\n";
    // Lines outside the table indent by 2 and pad to Label - 2, so their values start in the first
    // condition's column: 2 + 18 = 20.
    constexpr std::size_t Label = 20, Column = 16;
    // A row of the table: the label, then a column per condition.
    const auto row = [&](const std::string& label, const std::vector<std::string>& cells) {
        std::string line = Padded(label, Label);
        for (const std::string& cell : cells)
            line += Padded(cell, Column);
        // For a row of blanks alone find_last_not_of gives npos, and npos + 1 wraps to 0, so the
        // whole line is cleared.
        line.erase(line.find_last_not_of(' ') + 1);
        return line + '\n';
    };
    std::vector<std::string> cells;
    for (const Participant* c : conditions)
        cells.push_back(c->condition);
    text += row("", cells);
    for (std::size_t i = 0; i < ParameterTable.size(); ++i) {
        cells.clear();
        // A shared parameter has one value for all conditions: it is printed under the first and
        // referred to under the others.
        for (std::size_t c = 0; c < conditions.size(); ++c)
            cells.push_back(shared[i] && c > 0 ? std::string("(in common)") : General(fit::Fields(fit.estimates[c])[i]));
        text += row("  " + std::string(ParameterTable[i].name), cells);
    }
    cells.clear();
    for (const double share : fit.lapseShares)
        cells.push_back(General(share));
    text += row("  lapse share", cells);
    text += "  " + Padded("log-likelihood", Label - 2) + General(fit.logLikelihood, 8) + " together, "
        + General(fit.freeLogLikelihood, 8) + " with every parameter each condition's own\n";
    // The verdict is strict: a p of exactly 0.05 does not reject. On one degree of freedom that
    // limit lies at a chi-square of about 3.84.
    text += "  likelihood ratio  chi-square " + General(fit.statistic, 4) + " on " + std::to_string(fit.degrees)
        + (fit.degrees == 1 ? " degree" : " degrees") + " of freedom, p = " + General(fit.p, 3) + ": the data "
        + (fit.p < 0.05 ? "reject " : "do not reject ") + common + " in common at the 5 % level\n";
    // Measured by simulation (docs/fitting.md): with y0 in common the test rejected 5 of 40 pairs at 5 %.
    if (shared[PlaceY0] && fit.exact)
        text += "  (exact times decide y0 at an edge, where the path's lowest level touches 0, and a test that\n"
                "   shares it rejects too often: in simulation 5 of 40 times at 5 %)\n";
    return text + "  " + Padded("evaluations", Label - 2) + std::to_string(fit.evaluations) + '\n';
}

// Writes what there is to tell, stage by stage. Without an estimate it stops after the reason; a
// failed fit with an estimate still shows its parameters and features under a plain warning, but
// not the likelihood's lines or the check against simulation, which would lend it weight.
std::string Report(const fit::Participant& participant, const fit::FitResult& fit,
                   const fit::FitSettings& settings, double seconds,
                   const std::optional<std::array<fit::Interval, 7>>& intervals)
{
    std::string text = "participant " + participant.Label() + "  (" + std::to_string(participant.Reactions())
        + (participant.Reactions() == 1 ? " reaction in " : " reactions in ") + std::to_string(participant.SeriesRead())
        + " series";
    if (participant.missing > 0) {
        text += ", " + std::to_string(participant.missing) + (participant.missing == 1 ? " trial" : " trials")
            + " without a time";
        if (settings.method == fit::FitMethod::Features)
            text += ": the features start a new series after each";
    }
    if (participant.errors)
        text += ", " + std::to_string(*participant.errors) + (*participant.errors == 1 ? " error" : " errors");
    text += ")\n";
    // A NaN in A marks that there is no estimate at all, so nothing below would have a number to
    // show.
    if (std::isnan(fit.estimate.A))
        return text + "  " + (fit.outcome.Refused() ? "REFUSED: " : "THE FIT FAILED: ") + fit.outcome.Why() + "; nothing was fitted\n";
    if (!fit.outcome.Ok())
        text += "  THE FIT FAILED: " + fit.outcome.Why() + "; what follows is no fit to the data\n";
    for (std::size_t i = 0; i < ParameterTable.size(); ++i) {
        std::string line = "  " + Padded(std::string(ParameterTable[i].name), 18) + Padded(General(fit::Fields(fit.estimate)[i]), 14);
        // The intervals are in the order of ParameterTable. A held parameter was not estimated and
        // gets none.
        if (intervals && !settings.fixed[i]) {
            std::string interval(1, '[');
            interval.append(General((*intervals)[i].low)).append(", ").append(General((*intervals)[i].high)).append("]");
            line += Padded(std::move(interval), 26);
        }
        // Held comes before the tie: a fixed A is not described as the fastest time. The remaining
        // cases tell an A put at the tie itself from one searched for within the clock's step
        // around it, which shows by its computed interval.
        if (settings.fixed[i])
            line += "held";
        else if (i == 0 && fit.pinnedA)
            line += !fit.likelihood ? "the fastest reaction, which several reactions tie at"
                : fit.likelihood->intervals[static_cast<std::size_t>(fit::Quantity::A)].computed
                ? "within the clock's step of the fastest time several reactions tie at"
                : "the fastest time several reactions tie at";
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        text += line + '\n';
    }
    if (fit.strays > 0)
        text += "  (" + std::to_string(fit.strays) + (fit.strays == 1 ? " reaction is" : " reactions are")
            + " faster than A, which several tie at: taken as stray, a guess or a lapse)\n";
    for (const std::string& warning : fit.Warnings())
        text += "  (" + warning + ")\n";
    if (fit.likelihood && fit.outcome.Ok())
        text += LikelihoodLines(fit, settings, participant.Reactions());
    // Doubling all five leaves c1 M/a1, c0/a0 and a1 A/M as they were, and y0/M too.
    if (!settings.fixed[PlaceM])
        text += "  (M free: a1, a0, c0, M and y0 scaled together give the same reaction times, so only\n"
                "   their ratios to M are determined)\n";
    const ModelParameters& e = fit.estimate;
    // LikelihoodLines lists the stationary mean among its quantities, so it is added here only
    // when those lines were left out.
    if (!fit.likelihood || !fit.outcome.Ok())
        text += "  " + Padded("stationary mean", 18) + General(StationaryMean(e)) + '\n';
    // The distance is what the features fit is judged by; a likelihood fit shows its evaluations
    // and time alone.
    if (fit.likelihood)
        text += "  " + Padded("evaluations", 18) + std::to_string(fit.evaluations) + "  (" + General(seconds, 3) + " s)\n";
    else
        text += "  " + Padded("distance", 18) + General(fit.distance, 4) + "  (" + std::to_string(fit.evaluations)
            + " evaluations, " + General(seconds, 3) + " s)\n";
    text += "  " + Padded("", 26) + Padded("observed", 14) + "fitted\n";
    for (const FeatureRow& row : FeatureTable(fit))
        text += "  " + Padded(row.label, 26) + Padded(General(row.observed), 14) + General(row.fitted) + '\n';
    if (fit.standards)
        text += StandardLines(fit);
    if (fit.outcome.Ok())
        text += CheckLines(fit);
    return text;
}

std::vector<FeatureRow> FeatureTable(const FitResult& fit)
{
    const Features& o = fit.observed;
    const Features& f = fit.fitted;
    std::vector<FeatureRow> rows = {{"mean", o.mean, f.mean}, {"standard deviation", o.standardDeviation, f.standardDeviation}};
    // The half rounds to the nearest whole percent. Without it a level such as 0.29, whose product
    // with 100 falls just short of 29 in binary, would be labelled 28.
    for (std::size_t q = 0; q < Features::Levels.size(); ++q)
        rows.push_back({std::to_string(static_cast<int>(Features::Levels[q] * 100 + 0.5)) + " % quantile", o.quantiles[q],
                        f.quantiles[q]});
    rows.push_back({"lag-1 autocorrelation", o.lag1, f.lag1});
    rows.push_back({"mean of first five", o.firstFive, f.firstFive});
    rows.push_back({"fastest", o.minimum, f.minimum});
    rows.push_back({"share at the fastest", o.tiedAtMinimum, f.tiedAtMinimum});
    return rows;
}

// The fields follow the header's order. Their number depends on the condition, on whether
// intervals are given and on the method, so the rows of one table must agree in all three.
std::vector<Field> RowFields(const Participant& participant, const FitResult& fit, const FitSettings& settings,
                             const std::optional<std::array<Interval, 7>>& intervals)
{
    std::vector<Field> row{participant.name};
    if (!participant.condition.empty())
        row.emplace_back(participant.condition);
    row.emplace_back(static_cast<std::int64_t>(participant.Reactions()));
    for (const double v : fit::Fields(fit.estimate))
        row.emplace_back(v);
    row.emplace_back(fit::FittedStationaryMean(fit));
    row.emplace_back(fit.distance);
    row.emplace_back(static_cast<std::int64_t>(fit.evaluations));
    if (intervals)
        for (const Interval& interval : *intervals) {
            row.emplace_back(interval.low);
            row.emplace_back(interval.high);
        }
    // The method decides, not whether a likelihood came out, so that a failed fit has these
    // columns too.
    if (settings.method == FitMethod::Likelihood) {
        const bool fitted = fit.likelihood && fit.outcome.Ok();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // Puts NaN in place of the value where nothing was fitted. The empty Interval{} passed
        // below is therefore a filler whose ends never reach the row.
        const auto add = [&](double value) { row.emplace_back(fitted ? value : nan); };
        const auto addInterval = [&](const Interval& i) {
            add(i.low);
            add(i.high);
        };
        add(fitted ? fit.likelihood->logLikelihood : nan);
        add(fitted ? Aic(fit) : nan);
        add(fitted ? Bic(fit, participant.Reactions()) : nan);
        for (std::size_t q = 0; q < QuantityCount; ++q)
            addInterval(fitted ? TableInterval(fit, static_cast<Quantity>(q)) : Interval{});
        add(fitted ? fit.likelihood->lapseShare : nan);
        addInterval(fitted ? LapseInterval(fit) : Interval{});
        add(fitted ? fit.likelihood->noise : nan);
        addInterval(fitted ? NoiseInterval(fit) : Interval{});
    }
    for (const double value : StandardColumnValues(fit))
        row.emplace_back(value);
    row.emplace_back(MisfitColumn(fit));
    return row;
}

namespace {

// The quantities the data decide that the leading columns do not hold already.
std::vector<std::size_t> DerivedQuantities()
{
    const std::string header(CsvHeader);
    std::vector<std::size_t> derived;
    for (std::size_t q = 0; q < QuantityCount; ++q) {
        const std::string name = QuantityNames[q];
        // The commas around the name keep it from matching part of a longer one: ",A," is not
        // found in ",A_lo,". The line break stands in for the comma after the header's last
        // column.
        if (header.find(',' + name + ',') == std::string::npos && header.find(',' + name + '\n') == std::string::npos)
            derived.push_back(q);
    }
    return derived;
}

} // namespace

std::vector<std::string> ExtraColumns(bool errors)
{
    std::vector<std::string> names = {"ties_at_fastest", "A_undecided_lo", "A_undecided_hi", "a1_a0_undecided_lo",
                                      "a1_a0_undecided_hi", "missing_times", "strays"};
    if (errors)
        names.emplace_back("errors");
    // ExtraFields walks the same list, which keeps these names and its values in step.
    for (const std::size_t q : DerivedQuantities())
        names.emplace_back(QuantityNames[q]);
    return names;
}

std::vector<Field> ExtraFields(const Participant& participant, const FitResult& fit, bool errors)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::optional<Undecided>& undecided = fit.undecidedA;
    std::vector<Field> fields;
    fields.emplace_back(static_cast<std::int64_t>(fit.pinnedA));
    // Four empty fields where the data decide A, or where the question was not settled by the fit.
    for (const double end : {undecided ? undecided->A.low : nan, undecided ? undecided->A.high : nan,
                             undecided ? undecided->ratio.low : nan, undecided ? undecided->ratio.high : nan})
        fields.emplace_back(end);
    fields.emplace_back(static_cast<std::int64_t>(participant.missing));
    fields.emplace_back(static_cast<std::int64_t>(fit.strays));
    if (errors) {
        // The flag fixes the column for the whole table; a participant whose errors were not
        // counted gets an empty field, which is not the same as 0.
        if (participant.errors)
            fields.emplace_back(static_cast<std::int64_t>(*participant.errors));
        else
            fields.emplace_back(nan);
    }
    for (const std::size_t q : DerivedQuantities())
        fields.emplace_back(!fit.outcome.Ok() ? nan : QuantityOf(fit.estimate, static_cast<Quantity>(q)));
    return fields;
}

// The shared fields must be empty or begin with their own comma, as those of CsvSharedFields do.
// The status comes last and goes through CsvText, since its wording may hold commas.
std::string CsvRow(const fit::Participant& participant, const fit::FitResult& fit,
                   const fit::FitSettings& settings, const std::optional<std::array<fit::Interval, 7>>& intervals,
                   const std::string& sharedFields)
{
    return CsvFields(RowFields(participant, fit, settings, intervals), false) + sharedFields + ',' + CsvText(fit.Status())
        + '\n';
}

} // namespace torvale::fit
