#pragma once

#include "Likelihood.h"
#include "ModelParameters.h"
#include "ObservedData.h"
#include "Outcome.h"

#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace torvale::fit {

// What the reaction times decide, whatever the regime: the stationary mean S = A (1 + a1/a0),
// k1 = c1 M / a1, k0 = c0 / a0, a0/M, c0/M and y0/M; where reactions tie at A, also A, a1/a0
// and c1. The search moves S, log k1, log k0, log a0/M, y0/M and A as a share of the fastest
// reaction, so that every point it tries can be simulated.
enum class Quantity { S, k1, k0, a0M, c0M, y0M, A, ratio, c1 };
inline constexpr std::size_t QuantityCount = 9;
inline constexpr std::array<const char*, QuantityCount> QuantityNames = {
    "stationary_mean", "k1", "k0", "a0_M", "c0_M", "y0_M", "A", "a1_a0", "c1"};
double QuantityOf(const ModelParameters& p, Quantity q);

// What a plot of a fit shows of its profiles: each a quantity along the profile over another,
// named for a reader. The others' profiles are drawn over quantities these already show.
struct ProfilePanel {
    Quantity along;
    Quantity shown;
    const char* label;
};
inline constexpr std::array<ProfilePanel, 4> ProfilePanels = {{{Quantity::A, Quantity::A, "A"},
                                                              {Quantity::A, Quantity::ratio, "a1/a0 (along the profile over A)"},
                                                              {Quantity::c0M, Quantity::c0M, "c0/M"},
                                                              {Quantity::y0M, Quantity::y0M, "y0/M"}}};

// A 95 % likelihood-ratio interval: where the drop of the profile log-likelihood stays within
// IntervalDrop. An open end reaches as far as the search goes: the data do not bound it there.
struct ProfileInterval {
    double low = 0;
    double high = 0;
    bool lowOpen = false;
    bool highOpen = false;
    bool computed = false;
    // The points of its profile (the estimate among them), in the order of the quantity, for plots.
    struct Point {
        ModelParameters parameters;
        double logLikelihood;
    };
    std::vector<Point> curve;
};

struct LikelihoodSearchSettings {
    std::array<std::optional<double>, 7> fixed; // as in FitSettings; M must be held
    std::optional<double> resolution;           // of the times; read from them when not given
    std::optional<double> lapseShare;           // held at this value; estimated when not given
    std::optional<double> noise = 0.0;          // the timing noise, held; estimated when not given
    bool ties = true;                           // A is the fastest time several tie at (TiedTime)
    bool profiles = true;
    int localEvaluations = 400;
    int cellsTimes = 1;                         // the grid's cells, times those chosen from k1
    const std::atomic<bool>* cancel = nullptr;
};

struct LikelihoodEstimate {
    ModelParameters estimate{};
    double logLikelihood = 0;
    int freeParameters = 0;
    int evaluations = 0;
    double resolution = 0;      // of the times, as read from them
    bool repeated = false;      // a second search from the best point found no better one
    bool pinnedA = false;       // A taken as the fastest reaction, which several reactions tie at
    std::array<ProfileInterval, QuantityCount> intervals{};
    // The share of reactions taken as lapses (times the model does not explain), with its
    // profile interval where it was estimated.
    double lapseShare = 0;
    ProfileInterval lapseInterval;
    // The Gaussian timing noise's standard deviation, in the times' unit, with its interval where
    // it was estimated.
    double noise = 0;
    ProfileInterval noiseInterval;
    // The log-likelihood at the estimate on a grid with twice the cells; NaN where not worked
    // out. Fits can lean on the grid's error (an end within a fraction of a cell of level 0
    // reads too likely), and the two then differ by more than an interval's drop.
    double finerGrid = std::numeric_limits<double>::quiet_NaN();
    // The grid's cells the fit was made on, times those chosen from k1: 2 where at those the
    // estimate rested on the grid's error (by `coarserBy`, the log-likelihood at the estimate there
    // less that on twice the cells).
    int cellsTimes = 1;
    double coarserBy = 0;
    Outcome outcome; // Failed where no fit could be had
    // The quantities whose estimate lies on an edge of the search's range, by name.
    std::vector<std::string> atBounds;
};

// The lapse share's range.
inline constexpr double MinLapseShare = 1e-4;
inline constexpr double MaxLapseShare = 0.3;
// The timing noise's range in units of the median time; at the low end it is far below any cell
// of the grid, the same as none.
inline constexpr double MinNoise = 1e-5;
inline constexpr double MaxNoise = 0.3;

// What a likelihood search gets for a point the data rule out: above any negative log-likelihood
// a fit reaches, and finite, so that the local search's models stay usable.
inline constexpr double RuledOutPenalty = 1e10;

// The drop of the log-likelihood at the ends of a 95 % interval, calibrated by simulation. At
// chi-square's 1.92 (one degree) the recovery study's intervals held the truth in 85 to 87 % of its
// data sets: exact times' walls make the likelihood irregular, and a profile's budgeted searches
// can fall off a ridge and end below the profile. At 3, in 89 to 92 % of them, and in 88 to 95 %
// of 100 sets drawn apart from them (82 to 90 % at 1.92); with estimates that rest on the grid's
// error fitted again on twice the cells, in 91 to 92 % and 91 to 96 %.
inline constexpr double IntervalDrop = 3.0;

// An estimate within this share of the search's range from one of its ends lies on that edge: a
// local search stops short of a bound it runs into (y0 at 9.99998 of 10).
inline constexpr double EdgeMargin = 1e-4;

// The parameters of times measured in a unit `unit` times larger: A scales against it, the rates
// with it; M and y0 stay.
ModelParameters InTimeUnit(ModelParameters p, double unit);
// Held values the same way; those not held stay so.
std::array<std::optional<double>, 7> HeldInTimeUnit(const std::array<std::optional<double>, 7>& held, double unit);

// The likelihood's settings at a fit's estimate: its clock, noise, lapse share and grid.
inline LikelihoodSettings SettingsAt(const LikelihoodEstimate& result)
{
    LikelihoodSettings settings;
    settings.resolution = result.resolution;
    settings.noise = result.noise;
    settings.lapseShare = result.lapseShare;
    settings.cellsTimes = result.cellsTimes;
    return settings;
}

// Whether the log-likelihood at the estimate differs on a grid of twice the cells by more than
// an interval's drop: then the estimate may rest on the grid's error.
inline bool RestsOnTheGrid(const LikelihoodEstimate& e)
{
    return std::isfinite(e.finerGrid) && std::fabs(e.logLikelihood - e.finerGrid) > IntervalDrop;
}

// Maximum likelihood, from a screen of starting points and a local search from the best of
// them, repeated from its result until the best value repeats; then the profiles.
LikelihoodEstimate FitByLikelihood(const Participant& participant, const LikelihoodSearchSettings& settings);

} // namespace torvale::fit
