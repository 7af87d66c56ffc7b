#pragma once

#include "Features.h"
#include "LikelihoodFit.h"
#include "ModelParameters.h"
#include "ParameterTable.h"
#include "ObservedData.h"
#include "SimulationCheck.h"
#include "StandardDistributions.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvale::fit {

// Parameters in the table's order: A, a1, a0, c1, c0, M, y0.
using torvale::ParameterIndex;

// The parameters as an array, in the table's order.
inline std::array<double, 7> Fields(const ModelParameters& p)
{
    std::array<double, 7> values{};
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = p.*ParameterTable[i].value;
    return values;
}

// A value to hold a parameter at, read as the window reads its boxes ("." as the decimal
// separator) and checked against the parameter's range; else the window's message.
struct HeldValue {
    std::optional<double> value;
    std::string message; // when there is no value
};
HeldValue ReadHeldValue(std::size_t parameter, const std::string& text);

// How a fit measures how well parameters fit: maximum likelihood with the exact likelihood, or
// the distance between summary features of the data and of simulations.
enum class FitMethod { Likelihood, Features };

struct FitSettings {
    FitMethod method = FitMethod::Features;
    // With the likelihood: profile-likelihood intervals of every reported quantity.
    bool profiles = true;
    // With the likelihood: what the times were rounded to (read from them when not given; 0:
    // exact), the share of lapses held at a value instead of estimated, and the Gaussian timing
    // noise's standard deviation held (none by default) or estimated (empty).
    std::optional<double> resolution;
    std::optional<double> lapseShare;
    std::optional<double> noise = 0.0;
    // The tie rule: several reactions that tie at the fastest time beyond chance took A, free of
    // pauses, and faster ones are strays. Off, A is left to the search and no time is a stray.
    bool ties = true;
    // A parameter held at a value; by default M at 10, since scaling the levels changes no
    // reaction time.
    std::array<std::optional<double>, 7> fixed{std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                               std::nullopt, 10.0, std::nullopt};
    std::uint32_t seed = 1;
    int replicates = 5;          // simulated reactions per observed one
    int globalEvaluations = 800; // of the distance, in the global search
    int localEvaluations = 800;  // in the local search from its best point
    std::int64_t maxPasses = 1000;
    // Where no reaction ties at the fastest, fits with A held at this many values between a
    // fifth of the fastest reaction and the fastest, each refined this many evaluations.
    // Whether to set the standard distributions and copies simulated at the estimate beside the
    // fit (not for the refits of a bootstrap, which only their estimates serve).
    bool checks = true;
    int profilePoints = 6;
    int profileEvaluations = 150;
    // Set from elsewhere to stop: every later evaluation returns at once, unsimulated.
    const std::atomic<bool>* cancel = nullptr;
};

// Fits whose distance exceeds the best by no more than this fit the data as well: in the recovery
// study the true parameters came within it of the estimate's distance in 90 % of the data sets.
inline constexpr double AlikeDistance = 11.0;

struct Interval {
    double low = 0;
    double high = 0;
};

// Ranges of A and of a1/a0 that fit as well as the estimate.
struct Undecided {
    Interval A;
    Interval ratio; // of a1/a0
};

struct FitResult {
    ModelParameters estimate;
    std::vector<std::vector<double>> fittedSeries; // simulated at the estimate, as compared
    bool pinnedA = false; // A taken as the fastest reaction, which several reactions tie at
    // Points the search and the fits with A held visited within AlikeDistance of the estimate:
    // where their A spreads, the data do not decide A (nor a1/a0, which the mean ties to it).
    std::vector<ModelParameters> alike;
    double distance = 0; // between the features of the data and of the fit; NaN by the likelihood
    int evaluations = 0;
    Features observed;
    Features fitted;
    // Times faster than A, which several reactions tie at: stray ones (guesses). The likelihood
    // gives them a small share of its own; the features leave them out.
    std::size_t strays = 0;
    // The quantities whose estimate lies on an edge of the search's range, by name.
    std::vector<std::string> atBounds;
    std::size_t reactions = 0; // fitted, strays included
    // By the features, with A free and no reactions tied at the fastest: A and a1/a0 rest on the
    // shape of the distribution alone.
    bool aFromShape = false;
    // With A free and no reactions tied at the fastest, where the data do not decide A: the
    // ranges of A and a1/a0 that fit as well (UndecidedA, or UndecidedByProfile for the likelihood).
    std::optional<Undecided> undecidedA;
    // The search, started again from its best point, found it again: a better one is unlikely.
    bool settled = true;
    // Failed where no fit could be had: then the estimate is no fit to the data. Refused where
    // the data were: nothing was fitted, and every number is NaN.
    Outcome outcome;
    // With the likelihood: its maximum, the profiles and what the search found.
    std::optional<LikelihoodEstimate> likelihood;
    // The standard distributions fitted to the same times, in Standard's order; none where
    // nothing was fitted.
    std::optional<std::array<StandardFit, StandardCount>> standards;
    // The data's features among copies simulated at the estimate; none where nothing was fitted,
    // or the estimate could not be simulated.
    std::optional<SimulationCheck> check;

    // What a reader of a fit that converged should know before trusting it, each in plain words.
    std::vector<std::string> Warnings() const;
    // "converged", "converged with warnings: " and the warnings, or "failed: " or "refused: " and
    // the reason.
    std::string Status() const;
};

// The reaction times a fit works with: its search reaches down to a twentieth of the fastest
// reaction and up to a thousand times the slowest, which must stay ordinary 64-bit reals.
inline constexpr double SmallestFittableTime = 1e-300;
inline constexpr double LargestFittableTime = 1e300;

// Why the participant cannot be fitted with these settings; nothing when it can. Refused: times
// outside the range above, fewer reactions than free parameters, reaction times that are all the
// same, and (for the likelihood) M left free.
std::optional<std::string> Unfittable(const Participant& participant, const FitSettings& settings);
// Why no participant can be fitted with these settings (M left free with the likelihood).
std::optional<std::string> UnusableSettings(const FitSettings& settings);
// The result for a participant whose data the fit refuses, or whose fit broke off: its reason,
// and NaN for every number.
FitResult Unfitted(std::string why, bool refused);
// The estimate's stationary mean; NaN where nothing was fitted.
double FittedStationaryMean(const FitResult& fit);

// With the likelihood: the parameters of greatest likelihood, with profile intervals. With the
// features: the parameters whose simulated reaction times, in series of the participant's
// lengths, come closest to the participant's features. Either way the result holds reactions
// simulated at the estimate, in series of the participant's lengths, and their features. The same seed gives the same estimate. Throws
// std::invalid_argument for a participant that is Unfittable.
FitResult FitParticipant(const Participant& participant, const FitSettings& settings);

// The likelihood search's settings among a fit's.
LikelihoodSearchSettings LikelihoodSearch(const FitSettings& settings);

// Of a likelihood fit: the parameters it estimated (counting A where ties pinned it), and the
// information criteria 2k - 2 log L and k log n - 2 log L.
int EstimatedParameters(const FitResult& fit);
double Aic(const FitResult& fit);
double Bic(const FitResult& fit, std::size_t reactions);
// Fits of fewer reactions than this say that their estimates are rough: the recovery study
// checked its intervals on 100 and more.
inline constexpr std::size_t FewReactions = 100;
// Where the model fits worse than a standard distribution by more than this many AIC units, the
// status says so.
inline constexpr double WorseAic = 10.0;
// The standard distribution with the lowest AIC, and how far the model's AIC lies above it
// (negative where the model fits better); nothing without a likelihood fit and the standard fits.
struct AgainstStandard {
    Standard best;
    double aicAbove;
};
std::optional<AgainstStandard> CompareWithStandards(const FitResult& fit);
// A difference of AIC for a sentence: whole units from 10 up, else one decimal.
std::string AicUnits(double difference);
// The columns loglik_exgauss, aic_exgauss, loglik_lognormal, ... and their values (NaN where
// nothing was fitted).
std::array<std::string, 2 * StandardCount> StandardColumnNames();
std::array<double, 2 * StandardCount> StandardColumnValues(const FitResult& fit);
// The features outside the simulated band, ";"-separated, for the CSV's misfit column.
std::string MisfitColumn(const FitResult& fit);
// Of a likelihood fit: a profile interval's ends for a table: an open lower end is 0 (every quantity is positive), an
// open upper end infinity; A held or pinned is its own interval.
Interval TableInterval(const FitResult& fit, Quantity quantity);
// The lapse share's and the timing noise's the same way; held, their own values.
Interval LapseInterval(const FitResult& fit);
Interval NoiseInterval(const FitResult& fit);

// Parametric bootstrap: data sets of the participant's series lengths simulated at the estimate,
// each fitted again; the 2.5 % and 97.5 % points of each parameter over them. Replicate b is
// simulated from a seed of its own and fitted as settings say, so the same settings give the same
// intervals. Replicates whose simulation fails are left out.
std::array<Interval, 7> BootstrapIntervals(const std::vector<ModelParameters>& refitted);
// Each parameter's range over the estimate and the fits alike to it; a bootstrap interval
// widened to hold that range.
std::array<Interval, 7> AlikeRange(const FitResult& fit);
// The range of a1/a0 over the same points.
Interval AlikeRatioRange(const FitResult& fit);
std::array<Interval, 7> Widened(std::array<Interval, 7> intervals, const FitResult& fit);
// Where A is free and no reactions tie at the fastest, the ranges of A and a1/a0 over the fits
// alike to the estimate, when they spread: then the data do not decide A. Nothing otherwise.
std::optional<Undecided> UndecidedA(const FitResult& fit, const FitSettings& settings);
// The same for a likelihood fit: the profile intervals of A and a1/a0 where the profile over A is
// flat (an open end, or an upper end past 1.5 times the lower); open ends as in TableInterval.
std::optional<Undecided> UndecidedByProfile(const FitResult& fit);
ModelParameters BootstrapReplicate(const Participant& participant, const ModelParameters& estimate,
                                   const FitSettings& settings, int replicate, bool& simulated);

// The distance between observed and simulated features, each difference measured against its
// sampling error in data of the observed size.
double Distance(const Features& observed, const Features& simulated, std::size_t reactions, std::size_t series);

} // namespace torvale::fit
