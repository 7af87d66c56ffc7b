#pragma once

#include "Gap.h"
#include "ModelParameters.h"
#include "ReactionRows.h"
#include "TieTolerance.h"

#include <memory>
#include <optional>
#include <vector>

namespace torvale::fit {

// The likelihood of series of reaction times. A reaction from level y ends at
//   Yend = y + a0 (S - RT),  S = A (1 + a1/a0),
// so each time tells how far the hidden level moved. The filter sums over where the level may
// be (ReactionRows' grid, in units of M): before each reaction a distribution over the nodes,
// after it the same moved by the transition and weighed by how well each move explains the
// time. A time is the model's time plus timing error: the clock's rounding (uniform over
// +-resolution/2) and, where noise > 0, a Gaussian error of that width. A share of reactions are
// lapses, whose times spread evenly over (0, span] and tell nothing of the level, which moves
// on unobserved.
struct LikelihoodSettings {
    double resolution = 0; // what the times were rounded to; 0: exact
    double noise = 0;      // the Gaussian timing error's standard deviation
    double lapseShare = 1e-3;
    double span = 0;       // of the lapses' times; 0: twice the slowest time
    int cells = 0;         // of the grid, per M; 0: chosen from k1
};

// The grids of recent evaluations, so that points that differ only in what the filter reads
// (S or A at the same climb, y0, the noise, the lapse share) build none again.
class RowCache {
public:
    RowCache();
    ~RowCache();
    RowCache(RowCache&&) noexcept;
    RowCache& operator=(RowCache&&) noexcept;
    ReactionRows* Find(const RowKey& key);
    int Built() const { return built_; }

private:
    std::vector<std::unique_ptr<ReactionRows>> rows_; // the most recent last
    int built_ = 0;
};

// The log-likelihood; -infinity for parameters outside their ranges or where the grid cannot
// be built (a climb of under a four-thousandth of M). The gaps, one a series where given, are
// trials without a time before each: the level moves through them unobserved.
double LogLikelihood(const std::vector<std::vector<double>>& series, const ModelParameters& p,
                     const LikelihoodSettings& settings = {}, RowCache* cache = nullptr,
                     const std::vector<Gap>& gaps = {});

// The coarsest unit of 5, 2 or 1 times a power of ten (1e-9 to 5e3) that every time is a whole
// multiple of: what the times were rounded to; 0 when they are not so rounded.
double Resolution(const std::vector<std::vector<double>>& series);

// How many of so many reactions may be faster than A, guesses: one in twenty, at least two.
std::size_t StrayAllowance(std::size_t reactions);

// Whether the times sorted[first, last) of a sorted list, all one value to within the rounding,
// could tie by chance: never where the times are exact (resolution 0). Where they are rounded:
// fewer than three, or as many with a probability above 1e-2 shared among the values of the
// fastest times (up to StrayAllowance past the first), when as many fall on it as on the values
// around it that hold its eight nearest other times, on average, times as much more as the clock
// puts on any one of its values where the times are dense. A clock that skips or favours values
// so gathers clusters everywhere, and its clusters near the fastest are not taken for a tie.
bool TiesByChance(const std::vector<double>& sorted, std::size_t first, std::size_t last, double resolution);

// Every time of the series, in ascending order.
std::vector<double> SortedTimes(const std::vector<std::vector<double>>& series);

// The fastest time several reactions tie at beyond chance (TiesByChance), in a sorted list of
// times, with no more than StrayAllowance faster; nothing when none do.
// Reactions free of pauses all take A, so this is A, and faster times are stray ones.
std::optional<double> TiedTime(const std::vector<double>& sorted, double resolution);

} // namespace torvale::fit
