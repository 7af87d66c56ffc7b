/*
 * Translates the options of a language binding into the settings of a fit, and prepares and
 * computes a single log-likelihood for one. ReadBindingOptions works through the options in order
 * and returns at the first fault, but gathers refused held values so that they can be reported
 * together. Its caller has to look at refused and fault first, since the other members may be only
 * partly filled. SeriesForLogLikelihood checks the times and makes the participant that
 * BindingLogLikelihood takes.
 */
#include "BindingOptions.h"

#include "Likelihood.h"
#include "ParameterTable.h"
#include "Ties.h"

#include <cmath>

namespace torvale::fit {
namespace {

// Refits beyond any interval's need, and far within an int.
constexpr std::int64_t MostBootstrap = 100000;

} // namespace

BindingSettings ReadBindingOptions(const BindingOptions& options)
{
    BindingSettings read;
    FitSettings& settings = read.run.settings;
    settings.ties = options.ties;
    settings.resolution = options.resolution;
    settings.lapseShare = options.lapseShare;
    settings.noise = options.noise;
    if (options.method == "likelihood") {
        settings.method = FitMethod::Likelihood;
    } else if (options.method == "features") {
        settings.method = FitMethod::Features;
    } else {
        read.fault = "method must be 'likelihood' or 'features', not '" + options.method + "'";
        return read;
    }
    for (const auto& [name, text] : options.fix) {
        const auto parameter = ParameterIndex(name);
        if (!parameter) {
            read.fault = "fix: '" + name + "' is not one of A, a1, a0, c1, c0, M, y0";
            return read;
        }
        HeldValue held = ReadHeldValue(*parameter, text);
        if (held.value) {
            settings.fixed[*parameter] = held.value;
        } else {
            // The message and the name are added together, so that equal positions in the two
            // lists belong to one parameter.
            read.refused.push_back(std::move(held.message));
            read.refusedNames.push_back(name);
        }
    }
    // Runs after the held values are stored, so a name given in both lists ends up free. A value
    // refused above stays refused all the same.
    for (const std::string& name : options.free) {
        const auto parameter = ParameterIndex(name);
        if (!parameter) {
            read.fault = "free: '" + name + "' is not one of A, a1, a0, c1, c0, M, y0";
            return read;
        }
        settings.fixed[*parameter].reset();
    }
    const auto& held = settings.fixed;
    // ReadHeldValue sees one value at a time, so the pair is compared here: M 10 with y0 12 is
    // refused, y0 10 is not.
    if (read.refused.empty() && held[PlaceM] && held[PlaceY0] && *held[PlaceY0] > *held[PlaceM]) {
        read.refused.emplace_back(ParameterTable[PlaceY0].rangeMessage);
        read.refusedNames.emplace_back("y0");
    }
    if (!read.refused.empty())
        return read;
    if (options.bootstrap < 0 || options.bootstrap > MostBootstrap) {
        read.fault = "bootstrap must be a whole number from 0 to " + std::to_string(MostBootstrap);
        return read;
    }
    // The range check above has to come first, as it makes the narrowing to int lossless.
    read.run.bootstrap = static_cast<int>(options.bootstrap);
    Columns& columns = read.columns;
    columns.reactionTime = options.rtColumn;
    columns.participant = options.participantColumn;
    // A caller who spells out the default name is treated as one who gave none.
    columns.participantNamed = options.participantColumn != Columns{}.participant;
    columns.series = options.seriesColumn;
    columns.seriesNamed = options.seriesColumn != Columns{}.series;
    columns.condition = options.conditionColumn;
    columns.trial = options.trialColumn;
    columns.correct = options.correctColumn;
    if (!options.shared.empty()) {
        read.shared = ReadShared(options.shared);
        if (!read.shared)
            read.fault = "shared takes parameter names from A, a1, a0, c1, c0, y0";
        else if (options.conditionColumn.empty())
            read.fault = "shared needs condition_column: the conditions to fit together";
        else if (settings.method != FitMethod::Likelihood)
            read.fault = "shared needs method='likelihood'";
        if (!read.fault.empty())
            return read;
    }
    // Comes last, since it judges the held values as they stand after both lists: the likelihood
    // with M freed ends here.
    if (const auto why = UnusableSettings(settings))
        read.fault = *why;
    return read;
}

std::variant<Participant, std::string> SeriesForLogLikelihood(const std::vector<std::vector<double>>& series)
{
    Participant observed = WithGaps({}, series);
    if (observed.Reactions() == 0)
        return std::string("no reaction times");
    for (const auto& s : observed.series)
        for (const double t : s)
            if (!(t > 0) || !std::isfinite(t))
                return std::string("reaction times must be positive and finite");
    return observed;
}

std::variant<double, std::string> BindingLogLikelihood(const Participant& observed, const ModelParameters& p,
                                                       std::optional<double> resolution, double lapseShare)
{
    // Written as a negated comparison so that NaN is turned away too; the share below is tested
    // likewise.
    if (resolution && !(*resolution >= 0 && std::isfinite(*resolution)))
        return std::string("resolution must be 0 or more");
    if (!(lapseShare >= 0 && lapseShare < 1))
        return std::string("contamination must be at least 0 and below 1");
    LikelihoodSettings settings;
    // A given 0 is used as it is; only a missing value is read from the times.
    settings.resolution = resolution ? *resolution : Resolution(observed.series);
    settings.lapseShare = lapseShare;
    return LogLikelihood(observed.series, p, settings, nullptr, observed.gaps);
}

} // namespace torvale::fit
