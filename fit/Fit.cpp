/*
 * Fits the model's seven parameters to one participant's reaction times and reads results off the
 * finished fit. FitParticipant is the entry: it throws on what Unfittable names, then follows the
 * likelihood, whose search is called from here, or the features. The features' path drops stray
 * times, changes the unit, minimises Distance over simulations made by Search, and profiles A
 * where it is neither held nor pinned. Comparison with standards and a check by simulation follow
 * a successful fit. The functions for AIC, BIC and the profile intervals dereference
 * fit.likelihood, so they need a result that has one.
 */
#include "Fit.h"

#include "Likelihood.h"
#include "SeriesEngine.h"
#include "SimulateLike.h"
#include "TextToReal.h"
#include "TieTolerance.h"
#include "Ties.h"
#include "TrialKernel.h"

#include <nlopt.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <limits>

namespace torvale::fit {
namespace {

// What the search gets for a point that cannot be simulated: far above any distance a fit
// reaches, and finite, so that the local search's models stay usable.
constexpr double Penalty = 1e12;
// A search that starts again from its best point and finds no distance lower by this has settled:
// a tenth of the distance within which fits count as fitting as well.
constexpr double SettledDistance = AlikeDistance / 10;

// Keeps the model's parameters, not the search's coordinates, so that points from searches with
// different coordinates can be pooled, as FitByFeatures does with those of ProfileA.
struct Visit {
    ModelParameters parameters;
    double distance;
};

// What the search moves: log A, log (a1/a0), log a0 (or log a1 when a0 is held), log c1, log c0,
// log M, and y0 as a share of M. The ratio a1/a0 is what the mean of the data pins, so it gets
// a coordinate of its own.
class Search {
public:
    // Decides first what is held, including a pinned A, and then adds a coordinate for each
    // parameter left free. coordinates_, lower_, upper_ and start_ grow together, so one index
    // means the same coordinate in all four.
    Search(const Participant& participant, const FitSettings& settings)
        : settings_(settings), observed_(Describe(participant.series)), reactions_(participant.Reactions()),
          series_(participant.series.size())
    {
        // The lengths of the whole participant are repeated replicate after replicate: 3 series
        // and 20 replicates give 60 entries. DescribeReplicates relies on this order to cut the
        // simulation back into replicates of series_ series.
        for (int r = 0; r < settings.replicates; ++r)
            for (const auto& s : participant.series)
                lengths_.push_back(s.size());
        fixed_ = settings.fixed;
        // Pause-free reactions take exactly A: where several tie at the fastest (more than the
        // rounding of the times would tie by chance), that is A.
        const std::vector<double> sorted = SortedTimes(participant.series);
        // Turns the share back into a count: 0.04 of 200 reactions is 8. Rounding is needed
        // because the product may come out just below the whole number.
        const auto tied = static_cast<std::size_t>(std::lround(observed_.tiedAtMinimum * static_cast<double>(reactions_)));
        const double resolution = settings.resolution ? *settings.resolution : Resolution(participant.series);
        if (!fixed_[PlaceA] && settings.ties && tied >= 2 && !TiesByChance(sorted, 0, tied, resolution)) {
            fixed_[PlaceA] = observed_.minimum;
            pinnedA_ = true;
        }
        const double fastest = observed_.minimum;
        // The stationary mean is A(1 + a1/a0), so the observed mean over A, less 1, is a first
        // guess of the ratio: a mean of 12 with A at 10 gives 0.2. The limit of 0.01 keeps the
        // logarithm defined and agrees with the coordinate's lower bound.
        const double ratio = std::max(observed_.mean / (fixed_[PlaceA] ? *fixed_[PlaceA] : fastest) - 1, 0.01);
        const auto coordinate = [this](ParameterPlace p, double lower, double upper, double start) {
            coordinates_.push_back(p);
            lower_.push_back(lower);
            upper_.push_back(upper);
            start_.push_back(std::clamp(start, lower, upper));
        };
        // No reaction of the model is faster than A, so the fastest time is its upper bound.
        if (!fixed_[PlaceA])
            coordinate(PlaceA, std::log(fastest * 0.05), std::log(fastest), std::log(fastest * 0.9));
        // With both free, the search moves the ratio and a0. With a0 held it moves a1 itself, and
        // with a1 held only a0, so PlaceA1 means a ratio only while ratioFree_ is true.
        ratioFree_ = !fixed_[PlaceA1] && !fixed_[PlaceA0];
        if (ratioFree_)
            coordinate(PlaceA1, std::log(0.01), std::log(1000.0), std::log(ratio)); // a1 here is the ratio
        if (!fixed_[PlaceA0])
            coordinate(PlaceA0, std::log(1e-3), std::log(1e3), 0.0);
        else if (!fixed_[PlaceA1])
            coordinate(PlaceA1, std::log(1e-3), std::log(1e3), 0.0);
        if (!fixed_[PlaceC1])
            coordinate(PlaceC1, std::log(1e-3), std::log(1e3), std::log(0.5));
        if (!fixed_[PlaceC0])
            coordinate(PlaceC0, std::log(1e-3), std::log(1e3), std::log(0.5));
        if (!fixed_[PlaceM])
            coordinate(PlaceM, std::log(1e-3), std::log(1e3), std::log(10.0));
        // As a share from 0 to 1, y0 cannot leave the range from 0 to M, whatever M the search
        // tries.
        if (!fixed_[PlaceY0])
            coordinate(PlaceY0, 0, 1, 0.5);
    }

    // Undoes the logarithms and shares of the coordinates; Coordinates goes the other way. x must
    // have one entry per coordinate, and held parameters come from fixed_.
    ModelParameters Parameters(const std::vector<double>& x) const
    {
        double values[7] = {};
        for (std::size_t i = 0; i < 7; ++i)
            if (fixed_[i])
                values[i] = *fixed_[i];
        double ratio = 1;
        double share = 0;
        for (std::size_t k = 0; k < coordinates_.size(); ++k) {
            const ParameterPlace p = coordinates_[k];
            if (p == PlaceY0)
                share = x[k];
            else if (p == PlaceA1 && ratioFree_)
                ratio = std::exp(x[k]);
            else
                values[p] = std::exp(x[k]);
        }
        // Waits until the loop is done, because the ratio's coordinate comes before that of a0: a
        // ratio of 0.2 with a0 at 2 gives a1 0.4.
        if (ratioFree_)
            values[PlaceA1] = ratio * values[PlaceA0];
        // Needs the final M, held or searched; a share of 0.5 with M at 10 gives y0 5.
        if (!fixed_[PlaceY0])
            values[PlaceY0] = share * values[PlaceM];
        return {values[PlaceA], values[PlaceA1], values[PlaceA0], values[PlaceC1], values[PlaceC0], values[PlaceM], values[PlaceY0]};
    }

    // The search's point for the given parameters, inside its bounds.
    std::vector<double> Coordinates(const ModelParameters& p) const
    {
        const double values[] = {p.A, p.a1, p.a0, p.c1, p.c0, p.M, p.y0};
        std::vector<double> x;
        for (std::size_t k = 0; k < coordinates_.size(); ++k) {
            const ParameterPlace q = coordinates_[k];
            double value = 0;
            if (q == PlaceY0)
                value = p.M > 0 ? p.y0 / p.M : 0.5;
            else if (q == PlaceA1 && ratioFree_)
                value = std::log(p.a1 / p.a0);
            else
                value = std::log(values[q]);
            // The logarithm of 0 is not finite, and such a coordinate falls back to its starting
            // point. A finite one is moved to the nearest bound, so a parameter outside the box
            // does not survive the trip through Coordinates and Parameters unchanged.
            x.push_back(std::isfinite(value) ? std::clamp(value, lower_[k], upper_[k]) : start_[k]);
        }
        return x;
    }

    // Returns a finite number in each case, as the search needs. Only points that were simulated
    // and gave a finite distance enter visited_, so the penalty never reaches the points counted
    // as fitting as well.
    double Evaluate(const std::vector<double>& x)
    {
        ++evaluations_;
        // Cancelling does not stop NLopt. The remaining evaluations return at once without a
        // simulation, and the search runs out quickly.
        if (settings_.cancel && settings_.cancel->load(std::memory_order_relaxed))
            return Penalty;
        const ModelParameters parameters = Parameters(x);
        // Each point is simulated with the same seed, so differences between neighbouring points
        // come from the parameters and not from fresh random numbers; a local search could not
        // follow a noisy surface.
        const auto simulated = SimulateLike(parameters, lengths_, settings_.seed, settings_.maxPasses, &lastFailure_);
        if (!simulated)
            return Penalty;
        const double d = Distance(observed_, DescribeReplicates(*simulated, series_), reactions_, series_);
        if (!std::isfinite(d))
            return Penalty;
        visited_.push_back({parameters, d});
        return d;
    }

    // Where an edge of the range holds the estimate; A at the fastest reaction is where it must be.
    std::vector<std::string> AtBounds(const std::vector<double>& x) const
    {
        std::vector<std::string> names;
        for (std::size_t k = 0; k < coordinates_.size(); ++k) {
            // The margin is a share of the coordinate's width, which for y0/M, running from 0 to
            // 1, is EdgeMargin itself. For the logarithmic coordinates it is a share of the log
            // range.
            const double margin = EdgeMargin * (upper_[k] - lower_[k]);
            const ParameterPlace p = coordinates_[k];
            if (x[k] <= lower_[k] + margin || (x[k] >= upper_[k] - margin && p != PlaceA))
                names.emplace_back(p == PlaceA1 && ratioFree_ ? "a1/a0" : p == PlaceY0 ? "y0/M" : std::string(ParameterTable[p].name));
        }
        return names;
    }

    // The search starts with an empty vector when nothing is free, and the callers then call
    // Evaluate once instead of Minimise.
    const std::vector<double>& Start() const { return start_; }
    const std::vector<double>& Lower() const { return lower_; }
    const std::vector<double>& Upper() const { return upper_; }
    const Features& Observed() const { return observed_; }
    const std::vector<std::size_t>& Lengths() const { return lengths_; }
    // Why the last point that could not be simulated could not be.
    const std::string& LastFailure() const { return lastFailure_; }
    int Evaluations() const { return evaluations_; }
    bool PinnedA() const { return pinnedA_; }
    const std::vector<Visit>& Visited() const { return visited_; }

private:
    // A reference, so the settings have to outlive the search; ProfileA therefore declares its
    // changed copy before the Search that uses it.
    const FitSettings& settings_;
    Features observed_;
    std::size_t reactions_;
    std::size_t series_;
    std::vector<std::size_t> lengths_;
    std::string lastFailure_;
    // A copy of the held values, because the constructor adds a pinned A here, which the caller's
    // settings must not show as held.
    std::array<std::optional<double>, 7> fixed_;
    std::vector<ParameterPlace> coordinates_;
    std::vector<double> start_, lower_, upper_; // per coordinate
    bool ratioFree_ = false;
    bool pinnedA_ = false;
    int evaluations_ = 0;
    std::vector<Visit> visited_;
};

// NLopt's callback form. The gradient is left alone, since both algorithms used with it are
// derivative-free.
double Objective(const std::vector<double>& x, std::vector<double>&, void* search)
{
    return static_cast<Search*>(search)->Evaluate(x);
}

// x is the starting point and becomes the best point found, with its distance in best. It must not
// be empty. The starting point has to lie within the bounds, which both start_ and Coordinates see
// to by clamping.
void Minimise(nlopt::algorithm algorithm, Search& search, int evaluations, std::vector<double>& x, double& best)
{
    nlopt::opt opt(algorithm, static_cast<unsigned>(x.size()));
    opt.set_lower_bounds(search.Lower());
    opt.set_upper_bounds(search.Upper());
    opt.set_min_objective(Objective, &search);
    opt.set_maxeval(evaluations);
    opt.set_xtol_rel(1e-6);
    // NLopt throws this when rounding stops further progress, and x and best still hold a usable
    // result. Its other exceptions go on to the caller.
    try {
        opt.optimize(x, best);
    } catch (const nlopt::roundoff_limited&) {
    }
}

} // namespace

// Adds the squares of eleven differences, each divided by about the sampling error of its observed
// feature. A feature off by one such error adds 1, by three adds 9, so features in different units
// weigh alike.
double Distance(const Features& o, const Features& s, std::size_t reactions, std::size_t series)
{
    const double n = std::max<double>(1, static_cast<double>(reactions));
    // Keeps the errors above 0 when the observed times do not vary, as long as their mean is not
    // 0.
    const double sd = std::max(o.standardDeviation, 1e-12 * std::abs(o.mean));
    double sum = 0;
    const auto add = [&sum](double observed, double simulated, double error) {
        const double z = (simulated - observed) / error;
        sum += z * z;
    };
    // With a standard deviation of 2 and 100 reactions the error is 0.2; a simulated mean off by
    // 0.3 gives z 1.5 and adds 2.25.
    add(o.mean, s.mean, sd / std::sqrt(n));
    add(o.standardDeviation, s.standardDeviation, sd / std::sqrt(2 * n));
    // Quantiles scatter more than a mean, so their error is taken half as large again: 0.3 in the
    // same example.
    for (std::size_t q = 0; q < o.quantiles.size(); ++q)
        add(o.quantiles[q], s.quantiles[q], 1.5 * sd / std::sqrt(n));
    add(o.lag1, s.lag1, 1 / std::sqrt(n));
    // This mean rests on five reactions per series, so its error shrinks with the number of series
    // and not with n.
    add(o.firstFive, s.firstFive, sd / std::sqrt(5.0 * std::max<double>(1, static_cast<double>(series))));
    // Without ties the fastest reaction varies from data set to data set far more than a mean.
    add(o.minimum, s.minimum, std::max(sd / std::sqrt(n), s.minimumSpread));
    // With no share observed, p counts as one reaction, and the factor under the root never falls
    // below 0.5. Both keep the error above 0: at p 0 or p 1 the plain binomial formula would
    // divide by 0.
    const double p = std::max(o.tiedAtMinimum, 1 / n);
    add(o.tiedAtMinimum, s.tiedAtMinimum, std::sqrt(p * (1 - std::min(p, 0.5)) / n));
    return sum;
}

namespace {

// Fits with A held at values spread over (0, fastest], each started from the estimate moved
// along the line of equal stationary mean and refined locally; every point they visit. Where no
// reaction is pause-free, every reaction time is A(1 + a1/a0) minus its change of level over a0,
// and after many pauses a reaction ends at a level that hardly depends on A: then points far
// along that line fit as well as the estimate.
std::vector<Visit> ProfileA(const Participant& participant, const FitSettings& settings,
                            const ModelParameters& estimate, double fastest, int& evaluations)
{
    std::vector<Visit> visited;
    const double stationary = StationaryMean(estimate);
    for (int k = 0; k < settings.profilePoints; ++k) {
        // The shares rise by equal factors from a fifth to the whole of the fastest time: five
        // points use about 0.2, 0.30, 0.45, 0.67 and 1. A single point uses the fastest time
        // itself, as the formula would divide by 0.
        const double share =
            settings.profilePoints > 1 ? std::pow(5.0, -1.0 + k / (settings.profilePoints - 1.0)) : 1.0;
        FitSettings held = settings;
        held.fixed[PlaceA] = fastest * share;
        held.profilePoints = 0;
        Search search(participant, held);
        ModelParameters start = estimate;
        start.A = *held.fixed[PlaceA];
        // Moves the ratio so that the stationary mean stays the same: with a mean of 12, lowering
        // A from 10 to 5 raises a1/a0 from 0.2 to 1.4. Without this the local search would start
        // far from the data.
        start.a1 = std::max(stationary / start.A - 1, 0.01) * start.a0;
        std::vector<double> x = search.Coordinates(start);
        // With nothing left free there is no search, only the one point to visit.
        double distance = std::numeric_limits<double>::infinity();
        if (!x.empty())
            Minimise(nlopt::LN_BOBYQA, search, settings.profileEvaluations, x, distance);
        else
            search.Evaluate(x);
        // Adds to the caller's count, so the result reports these simulations with those of the
        // main search.
        evaluations += search.Evaluations();
        visited.insert(visited.end(), search.Visited().begin(), search.Visited().end());
    }
    return visited;
}

} // namespace

// A pinned A was read from the data although the search did not move it, so it counts as
// estimated: 5 free parameters and a pinned A make 6.
int EstimatedParameters(const FitResult& fit)
{
    return fit.likelihood->freeParameters + (fit.pinnedA ? 1 : 0);
}

// Six estimated parameters and a log-likelihood of -500 give 12 + 1000 = 1012. The lower value is
// the better.
double Aic(const FitResult& fit)
{
    return 2 * EstimatedParameters(fit) - 2 * fit.likelihood->logLikelihood;
}

// Weighs each parameter by the logarithm of the number of reactions instead of by 2: the same fit
// to 200 reactions gives about 31.8 + 1000.
double Bic(const FitResult& fit, std::size_t reactions)
{
    return EstimatedParameters(fit) * std::log(static_cast<double>(reactions)) - 2 * fit.likelihood->logLikelihood;
}

// An end the profile did not reach becomes the limit of the range, 0 or infinity. An A without a
// profile, such as a pinned one, gets the estimate at both ends.
Interval TableInterval(const FitResult& fit, Quantity quantity)
{
    const ProfileInterval& i = fit.likelihood->intervals[static_cast<std::size_t>(quantity)];
    if (quantity == Quantity::A && !i.computed)
        return {fit.estimate.A, fit.estimate.A};
    return {i.lowOpen ? 0.0 : i.low, i.highOpen ? std::numeric_limits<double>::infinity() : i.high};
}

// As TableInterval, but a share cannot exceed 1, so that is the open upper end. Without a profile
// the interval is the share alone.
Interval LapseInterval(const FitResult& fit)
{
    const ProfileInterval& i = fit.likelihood->lapseInterval;
    if (!i.computed)
        return {fit.likelihood->lapseShare, fit.likelihood->lapseShare};
    return {i.lowOpen ? 0.0 : i.low, i.highOpen ? 1.0 : i.high};
}

std::string AicUnits(double difference)
{
    // Locale-free, as every number the fit writes.
    char text[32];
    // Only the size is written, as the sentence around it says which way it goes. 3.27 becomes
    // "3.3" and 12.6 becomes "13".
    const double size = std::fabs(difference);
    const auto end = std::to_chars(text, text + sizeof text, size, std::chars_format::fixed, size >= 10 ? 0 : 1).ptr;
    return {text, end};
}

// Gives nothing unless the fit has a likelihood, succeeded and was compared with the standards. A
// positive difference means that the best standard has the lower AIC, so the model fits worse.
std::optional<AgainstStandard> CompareWithStandards(const FitResult& fit)
{
    if (!fit.likelihood || !fit.outcome.Ok() || !fit.standards)
        return std::nullopt;
    // The strict comparison keeps the earlier of two standards with equal AIC.
    std::size_t best = 0;
    for (std::size_t i = 1; i < StandardCount; ++i)
        if ((*fit.standards)[i].Aic() < (*fit.standards)[best].Aic())
            best = i;
    const double above = Aic(fit) - (*fit.standards)[best].Aic();
    if (std::isnan(above))
        return std::nullopt;
    return AgainstStandard{static_cast<Standard>(best), above};
}

namespace {

// Six significant digits, as the report writes them.
std::string Number(double value)
{
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6).ptr;
    return {text, end};
}

// "a lies", "a and b lie", "a, b and c lie".
std::string NamesThatLie(const std::vector<std::string>& names)
{
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text + (names.size() == 1 ? " lies" : " lie");
}

std::string WorseThanStandard(const AgainstStandard& against)
{
    return "the model fits worse than " + std::string(StandardLabels[static_cast<std::size_t>(against.best)]) + " by "
        + AicUnits(against.aicAbove) + " AIC units";
}

} // namespace

// Names and values go in pairs, the log-likelihood at even places and the AIC after it.
// StandardColumnValues fills the same places, so the two have to change together.
std::array<std::string, 2 * StandardCount> StandardColumnNames()
{
    std::array<std::string, 2 * StandardCount> names;
    for (std::size_t i = 0; i < StandardCount; ++i) {
        names[2 * i] = "loglik_" + std::string(StandardNames[i]);
        names[2 * i + 1] = "aic_" + std::string(StandardNames[i]);
    }
    return names;
}

std::array<double, 2 * StandardCount> StandardColumnValues(const FitResult& fit)
{
    std::array<double, 2 * StandardCount> values;
    // Without standards the array keeps its full length with NaN in each place, so the values
    // still match the names.
    values.fill(std::numeric_limits<double>::quiet_NaN());
    if (fit.standards)
        for (std::size_t i = 0; i < StandardCount; ++i) {
            values[2 * i] = (*fit.standards)[i].logLikelihood;
            values[2 * i + 1] = (*fit.standards)[i].Aic();
        }
    return values;
}

// The text is empty both when no check was made and when the check found nothing, so it cannot
// tell the two apart.
std::string MisfitColumn(const FitResult& fit)
{
    std::string column;
    if (fit.check)
        for (const std::string& name : fit.check->Misfits())
            column += (column.empty() ? "" : ";") + name;
    return column;
}

// A fit that did not succeed has no warnings, only the reason in its outcome. The others come in
// the order they are added, which is also their order in Status.
std::vector<std::string> FitResult::Warnings() const
{
    std::vector<std::string> warnings;
    if (!outcome.Ok())
        return warnings;
    // The 0.1 and 1.1 are part of the wording and do not follow the constants; a change of
    // SettledDistance has to be made here too.
    if (!settled)
        warnings.push_back(likelihood ? "searches again from the best point found a log-likelihood higher by more than 0.1: "
                                        "the maximum may not be reached"
                                      : "searches again from the best point found a distance lower by more than 1.1: "
                                        "the least distance may not be reached");
    if (likelihood && RestsOnTheGrid(*likelihood)) {
        // Positive when the finer grid gives the lower log-likelihood. The text shows the size to
        // one decimal, 2.34 as 2.3, and puts the sign into words.
        const double by = likelihood->logLikelihood - likelihood->finerGrid;
        warnings.push_back("on a grid of twice the cells the log-likelihood at the estimate is "
                           + Number(std::round(std::fabs(by) * 10) / 10) + (by > 0 ? " lower" : " higher")
                           + ", more than the " + Number(IntervalDrop) + " an interval allows: the estimate may rest on the grid's error");
    }
    // Two wordings for an A that nothing ties down: with ranges where other values of A were found
    // to fit as well, and otherwise only that it is weakly determined.
    if (aFromShape && undecidedA)
        warnings.push_back("no reactions tie at the fastest, and the data do not decide A: A from " + Number(undecidedA->A.low)
                           + " to " + Number(undecidedA->A.high) + ", a1/a0 from " + Number(undecidedA->ratio.low) + " to "
                           + Number(undecidedA->ratio.high) + ", fit as well");
    else if (aFromShape)
        warnings.push_back("no reactions tie at the fastest, so A and a1/a0 rest on the shape of the distribution alone and "
                           "are weakly determined");
    if (reactions > 0 && reactions < FewReactions)
        warnings.push_back("only " + std::to_string(reactions) + (reactions == 1 ? " reaction" : " reactions")
                           + ", fewer than " + std::to_string(FewReactions) + ": the estimates are rough");
    if (!atBounds.empty())
        warnings.push_back(NamesThatLie(atBounds) + " on an edge of the search's range: a better fit may lie beyond it");
    // A result without a check gives an empty list here and so no warning.
    if (const auto misfits = check ? check->Misfits() : std::vector<std::string>{}; !misfits.empty())
        warnings.push_back(NamesThatLie(misfits) + " outside what 98 % of data sets simulated at the estimate keep within");
    // A worse AIC alone is not enough; the surplus has to exceed WorseAic before it is mentioned.
    if (const auto against = CompareWithStandards(*this); against && against->aicAbove > WorseAic)
        warnings.push_back(WorseThanStandard(*against));
    return warnings;
}

// One line for each result: a refusal or failure with its reason, or success with its warnings
// joined by semicolons. Warnings is asked only after success.
std::string FitResult::Status() const
{
    if (!outcome.Ok())
        return (outcome.Refused() ? "refused: " : "failed: ") + outcome.Why();
    const auto warnings = Warnings();
    if (warnings.empty())
        return "converged";
    std::string status = "converged with warnings: ";
    for (std::size_t i = 0; i < warnings.size(); ++i)
        status += (i ? "; " : "") + warnings[i];
    return status;
}

// Like TableInterval, with the estimated noise standing in for both ends where no profile was
// made.
Interval NoiseInterval(const FitResult& fit)
{
    const ProfileInterval& i = fit.likelihood->noiseInterval;
    if (!i.computed)
        return {fit.likelihood->noise, fit.likelihood->noise};
    return {i.lowOpen ? 0.0 : i.low, i.highOpen ? std::numeric_limits<double>::infinity() : i.high};
}

// A counts as undecided when an end of its profile is open or the upper end exceeds one and a half
// times the lower: from 8 to 11 is decided, from 8 to 13 is not.
std::optional<Undecided> UndecidedByProfile(const FitResult& fit)
{
    const ProfileInterval& A = fit.likelihood->intervals[static_cast<std::size_t>(Quantity::A)];
    if (!A.computed || !(A.lowOpen || A.highOpen || A.high > 1.5 * A.low))
        return std::nullopt;
    return Undecided{TableInterval(fit, Quantity::A), TableInterval(fit, Quantity::ratio)};
}

HeldValue ReadHeldValue(std::size_t parameter, const std::string& text)
{
    // The point is the decimal sign whatever the locale. Finiteness is tested after the conversion
    // to double, because that is the value the fit would hold.
    const auto read = TextToReal(text, ".");
    if (!read || !std::isfinite(static_cast<double>(*read)))
        return {std::nullopt, "Ongeldige waarde: " + text};
    // y0 may be 0 while the other parameters must be above it, as the search takes their
    // logarithms.
    const double held = static_cast<double>(*read);
    // y0's upper end is the M of the fit, checked once both are known.
    if (parameter == PlaceY0 ? held < 0 : held <= 0)
        return {std::nullopt, std::string(ParameterTable[parameter].rangeMessage)};
    return {held, {}};
}

// Gives the first reason found, or nothing when the fit can go ahead. The tests run from the
// number of reactions to their values and then the settings, and FitParticipant throws the text it
// gets.
std::optional<std::string> Unfittable(const Participant& participant, const FitSettings& settings)
{
    // At least as many reactions as free parameters are asked for, and never fewer than 2: with
    // six free, five reactions are too few.
    const std::size_t free = static_cast<std::size_t>(
        std::count_if(settings.fixed.begin(), settings.fixed.end(), [](const auto& held) { return !held; }));
    if (participant.Reactions() < std::max<std::size_t>(free, 2))
        return std::to_string(participant.Reactions()) + " reaction" + (participant.Reactions() == 1 ? "" : "s")
            + ", too few to fit " + std::to_string(free) + " free parameters";
    double fastest = std::numeric_limits<double>::infinity();
    double slowest = 0;
    for (const auto& series : participant.series)
        for (const double time : series) {
            fastest = std::min(fastest, time);
            slowest = std::max(slowest, time);
        }
    if (fastest < SmallestFittableTime || slowest > LargestFittableTime) {
        // When times lie beyond both ends, the fastest is the one named.
        const double outside = fastest < SmallestFittableTime ? fastest : slowest;
        char text[32];
        std::snprintf(text, sizeof text, "%g", outside);
        return std::string("the fit works with reaction times from 1e-300 to 1e+300, not ") + text;
    }
    // Equal times have no spread, and the features' errors are built on the standard deviation.
    if (fastest == slowest)
        return "every reaction time is the same, which leaves nothing to fit";
    return UnusableSettings(settings);
}

// Looks at the settings alone, so ReadBindingOptions can ask before there is a participant to fit.
std::optional<std::string> UnusableSettings(const FitSettings& settings)
{
    if (settings.method == FitMethod::Likelihood && !settings.fixed[PlaceM])
        return "the likelihood needs M held, since scaling the levels changes no reaction time";
    return std::nullopt;
}

// The result of Unfitted holds NaN in place of A; it is handed back as it is, without asking
// StationaryMean.
double FittedStationaryMean(const FitResult& fit)
{
    return std::isnan(fit.estimate.A) ? fit.estimate.A : StationaryMean(fit.estimate);
}

// Fills the numbers with NaN rather than 0, so that a participant without a fit cannot be taken
// for one with estimates of 0.
FitResult Unfitted(std::string why, bool refused)
{
    constexpr double None = std::numeric_limits<double>::quiet_NaN();
    FitResult result;
    result.estimate = {None, None, None, None, None, None, None};
    result.distance = None;
    result.outcome = refused ? Outcome::Refusal(std::move(why)) : Outcome::Failure(std::move(why));
    result.settled = false;
    Features nothing;
    nothing.mean = nothing.standardDeviation = nothing.lag1 = nothing.firstFive = nothing.minimum = nothing.tiedAtMinimum = None;
    nothing.quantiles.fill(None);
    result.observed = result.fitted = nothing;
    return result;
}

// Copies the settings the two searches have in common. A new one has no effect on the likelihood's
// search until it is copied here too.
LikelihoodSearchSettings LikelihoodSearch(const FitSettings& settings)
{
    LikelihoodSearchSettings search;
    search.fixed = settings.fixed;
    search.profiles = settings.profiles;
    search.cancel = settings.cancel;
    search.resolution = settings.resolution;
    search.lapseShare = settings.lapseShare;
    search.noise = settings.noise;
    search.ties = settings.ties;
    return search;
}

namespace {

FitResult FitByLikelihood(const Participant& participant, const FitSettings& settings)
{
    // The qualified name is needed: unqualified, it would find this function itself, which hides
    // the one declared in the enclosing namespace.
    LikelihoodEstimate found = fit::FitByLikelihood(participant, LikelihoodSearch(settings));
    FitResult result;
    result.estimate = found.estimate;
    result.pinnedA = found.pinnedA;
    result.evaluations = found.evaluations;
    result.outcome = found.outcome;
    result.atBounds = found.atBounds;
    result.observed = Describe(participant.series);
    // The distance is the features' measure; the likelihood's is its log-likelihood.
    result.distance = std::numeric_limits<double>::quiet_NaN();
    if (result.outcome.Ok()) {
        // Reactions simulated at the estimate, to show beside the data.
        std::vector<std::size_t> lengths;
        for (int r = 0; r < settings.replicates; ++r)
            for (const auto& s : participant.series)
                lengths.push_back(s.size());
        // A failed simulation only leaves the fitted series and features unset. The estimate
        // stands, since the likelihood did not need the simulation.
        if (const auto simulated = SimulateLike(result.estimate, lengths, settings.seed, settings.maxPasses)) {
            result.fittedSeries = *simulated;
            result.fitted = DescribeReplicates(*simulated, participant.series.size());
        }
    }
    // The members of found are read before the move on the next line; anything added that reads
    // them has to stay above it.
    result.settled = found.repeated;
    result.likelihood = std::move(found);
    return result;
}

} // namespace

namespace {

FitResult FitByFeatures(const Participant& participant, const FitSettings& settings);

// The features' fit on times in the power of ten that puts their median between about 3 and 30,
// where its boxes and starting points were made (the window's defaults give 10): the same search
// whatever unit the times came in, and for data of that size no change at all. The result in the
// data's own unit.
FitResult FitByFeaturesInItsUnit(const Participant& participant, const FitSettings& settings)
{
    const std::vector<double> sorted = SortedTimes(participant.series);
    // A median of 450 gives log10(45), about 1.65, rounded to 2, so the unit is 100 and the median
    // becomes 4.5. A median of 12 rounds to 0, the unit is 1, and the times go through untouched.
    // The times must be positive and not empty, which Unfittable has ensured.
    const double unit = std::pow(10.0, std::round(std::log10(sorted[sorted.size() / 2] / 10)));
    if (unit == 1)
        return FitByFeatures(participant, settings);
    Participant scaled = participant;
    for (auto& s : scaled.series)
        for (double& t : s)
            t /= unit;
    FitSettings inItsUnit = settings;
    // The resolution is read from the times as they came and then divided, because scaled times
    // need not fall on the clock's steps exactly.
    inItsUnit.resolution = (settings.resolution ? *settings.resolution : Resolution(participant.series)) / unit;
    inItsUnit.fixed = HeldInTimeUnit(settings.fixed, unit);

    FitResult result = FitByFeatures(scaled, inItsUnit);
    // The inverse unit takes the estimate back, and the alike points and fitted series below need
    // the same, or the result would mix two units.
    result.estimate = InTimeUnit(result.estimate, 1 / unit);
    // A held value comes back as it was given, not through two roundings.
    for (std::size_t i = 0; i < 7; ++i)
        if (settings.fixed[i])
            result.estimate.*ParameterTable[i].value = *settings.fixed[i];
    for (ModelParameters& p : result.alike)
        p = InTimeUnit(p, 1 / unit);
    for (auto& s : result.fittedSeries)
        for (double& t : s)
            t *= unit;
    // The distance compares standardised features: the same in any unit.
    result.observed = Describe(participant.series);
    // Described anew instead of scaled, since not every feature carries a unit: the lag-1
    // autocorrelation and the tied share do not.
    if (!result.fittedSeries.empty())
        result.fitted = DescribeReplicates(result.fittedSeries, participant.series.size());
    return result;
}

// The times faster than the fastest time several reactions tie at (beyond chance): no reaction
// of the model is faster than A, which that tie is (to within half the clock's step, where the
// times are rounded), so they are stray (guesses).
std::size_t StrayTimes(const Participant& participant, double A, double resolution = 0)
{
    std::size_t strays = 0;
    // With A at 10 and a resolution of 0.1 the limit is just under 9.95: a time of 9.96 may be A
    // after rounding, one of 9.9 is stray.
    const double below = A * (1 - TieTolerance) - resolution / 2;
    for (const auto& s : participant.series)
        strays += static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [below](double t) { return t < below; }));
    return strays;
}

// The participant without its stray times, for the features, which cannot tell them apart.
Participant WithoutStrays(const Participant& participant, const FitSettings& settings)
{
    // A held A is taken as given, and with ties turned off there is no tied time to measure strays
    // by.
    if (settings.fixed[PlaceA] || !settings.ties)
        return participant;
    const auto tied = TiedTime(SortedTimes(participant.series), Resolution(participant.series));
    // Without a tie beyond chance nothing marks a time as too fast, so the participant comes back
    // whole.
    if (!tied || StrayTimes(participant, *tied) == 0)
        return participant;
    Participant kept{participant.name, {}};
    for (const auto& s : participant.series) {
        auto& series = kept.series.emplace_back();
        // The same limit as in StrayTimes with its default resolution of 0, so what is dropped
        // here is what was counted there. A series that loses all its times is removed again.
        std::copy_if(s.begin(), s.end(), std::back_inserter(series), [&](double t) { return t >= *tied * (1 - TieTolerance); });
        if (series.empty())
            kept.series.pop_back();
    }
    return kept;
}

} // namespace

// Throws std::invalid_argument for data or settings that cannot be fitted, so callers who want the
// reason as text ask Unfittable first. A search that fails later does not throw for it but says so
// in the outcome.
FitResult FitParticipant(const Participant& participant, const FitSettings& settings)
{
    if (const auto why = Unfittable(participant, settings))
        throw std::invalid_argument(*why);
    FitResult result;
    if (settings.method == FitMethod::Likelihood) {
        // A pinned A gives a limit for counting strays; an A that was searched is judged by its
        // profile instead. The data stay whole on this path.
        result = FitByLikelihood(participant, settings);
        if (result.pinnedA)
            result.strays = StrayTimes(participant, result.estimate.A, result.likelihood ? result.likelihood->resolution : 0.0);
        else if (!settings.fixed[PlaceA] && result.likelihood && result.outcome.Ok())
            result.undecidedA = UndecidedByProfile(result);
    } else {
        const Participant kept = WithoutStrays(participant, settings);
        result = FitByFeaturesInItsUnit(kept, settings);
        // The strays are what WithoutStrays removed, so the count and the times the fit used
        // always add up to the participant's reactions.
        result.strays = participant.Reactions() - kept.Reactions();
        result.aFromShape = !settings.fixed[PlaceA] && !result.pinnedA;
        if (result.aFromShape)
            result.undecidedA = UndecidedA(result, settings);
    }
    // Counts the strays too, although the features' fit did not use them.
    result.reactions = participant.Reactions();
    if (!settings.checks || !result.outcome.Ok())
        return result;
    // Every time, strays too: the model's likelihood accounts for them as well.
    const double resolution = settings.resolution ? *settings.resolution : Resolution(participant.series);
    result.standards = FitStandards(SortedTimes(participant.series), resolution);
    result.check = CheckBySimulation(participant.series, result.estimate, resolution, settings.seed, settings.maxPasses,
                                     CheckCopies(participant.Reactions()));
    return result;
}

namespace {

// Searches, settles, profiles A and then simulates once more at the estimate. It works in whatever
// unit it is given, and its caller has already chosen one that suits the bounds in Search.
FitResult FitByFeatures(const Participant& participant, const FitSettings& settings)
{
    Search search(participant, settings);
    std::vector<double> x = search.Start();
    double best = std::numeric_limits<double>::infinity();
    if (!x.empty()) {
        // Seeding before the global search makes a repeated fit with the same seed try the same
        // points.
        nlopt::srand(settings.seed); // the global search's own random points
        // The global search finds the region and the local one starts from its best point, through
        // x. The order matters, as the local search sees only its surroundings.
        Minimise(nlopt::GN_CRS2_LM, search, settings.globalEvaluations, x, best);
        Minimise(nlopt::LN_BOBYQA, search, settings.localEvaluations, x, best);
    } else {
        best = search.Evaluate(x);
    }
    // Again from the best point until the best distance repeats (to within SettledDistance).
    bool settled = x.empty();
    // Up to three more local searches, skipped when nothing could be simulated. With the limit at
    // 1.1, a gain of 0.5 is kept but ends the rounds, while a gain of 3 is kept and asks for
    // another. If the third still gains that much, settled stays false and Warnings reports it.
    for (int round = 0; round < 3 && !settled && best < Penalty; ++round) {
        std::vector<double> again = x;
        double distance = best;
        Minimise(nlopt::LN_BOBYQA, search, settings.localEvaluations / 2, again, distance);
        settled = !(distance < best - SettledDistance);
        if (distance < best) {
            best = distance;
            x = again;
        }
    }
    FitResult result;
    result.settled = settled;
    result.estimate = search.Parameters(x);
    result.pinnedA = search.PinnedA();
    result.evaluations = search.Evaluations();
    result.observed = search.Observed();
    // Only an A that rests on the shape of the distribution is profiled; a held or pinned one has
    // nothing to vary.
    if (!settings.fixed[PlaceA] && !result.pinnedA && settings.profilePoints > 0) {
        std::vector<Visit> visited = search.Visited();
        const std::vector<Visit> profile =
            ProfileA(participant, settings, result.estimate, result.observed.minimum, result.evaluations);
        visited.insert(visited.end(), profile.begin(), profile.end());
        // A held point may beat the search's own: the search then missed it.
        for (const Visit& v : profile)
            if (v.distance < best) {
                best = v.distance;
                result.estimate = v.parameters;
            }
        // Comes after the profile may have lowered best, since the limit is measured from it. With
        // the older value, points would be kept that no longer fit as well.
        for (const Visit& v : visited)
            if (v.distance <= best + AlikeDistance)
                result.alike.push_back(v.parameters);
    }
    // The estimate may now come from the profile, so it is turned into the main search's
    // coordinates afresh instead of using x.
    result.atBounds = search.AtBounds(search.Coordinates(result.estimate));
    std::string why;
    const auto simulated = SimulateLike(result.estimate, search.Lengths(), settings.seed, settings.maxPasses, &why);
    // Stays at the penalty when the estimate cannot be simulated, and is replaced below when it
    // can.
    result.distance = Penalty;
    if (!(best < Penalty))
        result.outcome = Outcome::Failure("no parameters the search tried could be simulated"
            + (search.LastFailure().empty() ? std::string() : " (the last: " + search.LastFailure() + ")"));
    else if (!simulated)
        result.outcome = Outcome::Failure("the estimate could not be simulated: " + why);
    if (simulated) {
        result.fittedSeries = *simulated;
        result.fitted = DescribeReplicates(*simulated, participant.series.size());
        // Uses the lengths and the seed of the search, so this distance is measured in the same
        // way as those it minimised.
        result.distance = Distance(result.observed, result.fitted, participant.Reactions(), participant.series.size());
    }
    return result;
}

} // namespace

// Simulates one data set of the participant's own size at the estimate and fits it again. When
// that is impossible, simulated becomes false and the estimate comes back only as a filler, to be
// left out of the intervals.
ModelParameters BootstrapReplicate(const Participant& participant, const ModelParameters& estimate,
                                   const FitSettings& settings, int replicate, bool& simulated)
{
    std::vector<std::size_t> lengths;
    for (const auto& s : participant.series)
        lengths.push_back(s.size());
    // A seed of the replicate's own; the top bit keeps its keys apart from the series numbers
    // that the fit's own simulations derive from the same seed.
    constexpr std::uint64_t Replicates = std::uint64_t{1} << 63;
    // Depends only on the fit's seed and the replicate's number, so replicates can be computed in
    // any order. The number must not be negative.
    const std::uint32_t seed = DerivedSeed(settings.seed, Replicates | static_cast<std::uint64_t>(replicate));
    const auto data = SimulateLike(estimate, lengths, seed, settings.maxPasses);
    // The refit keeps the original seed for its own simulations; only the data come from the
    // derived one.
    FitSettings refit = settings;
    refit.profilePoints = 0; // the spread of the refits is what is wanted here
    refit.profiles = false;
    refit.checks = false;
    // Asks Unfittable here because FitParticipant would throw, for instance when the simulated
    // times all come out equal.
    simulated = data && !Unfittable({participant.name, *data}, refit);
    if (!simulated)
        return estimate;
    return FitParticipant({participant.name, *data}, refit).estimate;
}

// For each parameter by itself, the range that holds the middle 95 % of the refits; of 1000 values
// about 25 lie below and 25 above. Without refits the intervals are 0 to 0, so callers should
// check that first.
std::array<Interval, 7> BootstrapIntervals(const std::vector<ModelParameters>& refitted)
{
    std::array<Interval, 7> intervals{};
    if (refitted.empty())
        return intervals;
    for (std::size_t i = 0; i < 7; ++i) {
        std::vector<double> values;
        for (const ModelParameters& p : refitted)
            values.push_back(Fields(p)[i]);
        // Quantile expects sorted values.
        std::sort(values.begin(), values.end());
        intervals[i] = {Quantile(values, 0.025), Quantile(values, 0.975)};
    }
    return intervals;
}

// Starts from the estimate, so the range contains it and has no width when there are no alike
// points, as after a likelihood fit.
std::array<Interval, 7> AlikeRange(const FitResult& fit)
{
    std::array<Interval, 7> range{};
    const auto estimate = Fields(fit.estimate);
    for (std::size_t i = 0; i < 7; ++i)
        range[i] = {estimate[i], estimate[i]};
    for (const ModelParameters& p : fit.alike) {
        const auto values = Fields(p);
        for (std::size_t i = 0; i < 7; ++i)
            range[i] = {std::min(range[i].low, values[i]), std::max(range[i].high, values[i])};
    }
    return range;
}

// The ratio is taken point by point, since the ranges of a1 and a0 do not give it: if both run
// from 1 to 2 together the ratio stays 1, while their ends would suggest 0.5 to 2.
Interval AlikeRatioRange(const FitResult& fit)
{
    const double ratio = fit.estimate.a1 / fit.estimate.a0;
    Interval range{ratio, ratio};
    for (const ModelParameters& p : fit.alike)
        range = {std::min(range.low, p.a1 / p.a0), std::max(range.high, p.a1 / p.a0)};
    return range;
}

std::optional<Undecided> UndecidedA(const FitResult& fit, const FitSettings& settings)
{
    if (settings.fixed[PlaceA] || fit.pinnedA)
        return std::nullopt;
    // Place 0 in the order of Fields is A. A range within 1 % counts as decided: 10 to 10.05 does,
    // 10 to 12 does not.
    const Interval a = AlikeRange(fit)[0];
    if (!(a.high > a.low * 1.01))
        return std::nullopt;
    return Undecided{a, AlikeRatioRange(fit)};
}

// Extends each interval just enough to take in the estimate and the points that fit as well. The
// spread of the refits alone can miss those, because BootstrapReplicate turns the profile of A
// off.
std::array<Interval, 7> Widened(std::array<Interval, 7> intervals, const FitResult& fit)
{
    const auto range = AlikeRange(fit);
    for (std::size_t i = 0; i < 7; ++i)
        intervals[i] = {std::min(intervals[i].low, range[i].low), std::max(intervals[i].high, range[i].high)};
    return intervals;
}

} // namespace torvale::fit
