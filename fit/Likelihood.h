#pragma once

#include "ModelParameters.h"

#include <optional>
#include <vector>

namespace torvale::fit {

// The exact likelihood of reaction times. A reaction from level y ends at
//   Yend = y + a0 (S - RT),  S = A (1 + a1/a0),
// so given A, a1, a0 and y0 a series of reaction times fixes every level. In units of rise
// (a1 times the work time) the level climbs at slope 1, a pause starts with hazard k1/(M - Y)
// (k1 = c1 M / a1) and multiplies the level by V ~ Beta(k0, 1) (k0 = c0 / a0); a reaction ends
// after a rise of R = a1 A. Its time is A exactly when no pause comes in that rise, with
// probability ((M - y - R) / (M - y))^k1; otherwise its density is a0 p(Yend | y), with p the
// density of the level after the rise R given at least one pause.
//
// LevelGrid works p out on a grid for all start levels at once: n cells of width h = M/n, start
// nodes (i - f) h where R = (K + f) h, so that after a climb of f h every start sits on a cell
// edge and K whole-cell steps follow. In each step the mass that pauses lands below its level
// with the Beta(k0, 1) law, smeared over the rest of the step's climb; the mass that has not
// paused yet is kept apart, exactly. The density is read by linear interpolation between cell
// centres (falling as x^k0 below the first) and between neighbouring start nodes. Its error is
// first order in h, so LevelTransition takes two grids, of n and 2n cells, and extrapolates
// (Richardson): 2 p_2n - p_n.
class LevelGrid {
public:
    LevelGrid(const ModelParameters& p, int cells);
    double Density(double y, double yEnd) const;
    int Cells() const { return n_; }

private:
    double NodeDensity(int node, double yEnd) const;

    double M_, R_, k1_, k0_, h_, f_;
    int n_;
    std::vector<double> mass_; // [node * n + cell]: paused mass at the end, start node by node
};

class LevelTransition {
public:
    LevelTransition(const ModelParameters& p, int cells);

    // The probability that a reaction from level y has no pause.
    double PauseFree(double y) const;
    // The density of the end level of a reaction from y that pauses at least once.
    double Density(double y, double yEnd) const;

    int Cells() const { return coarse_.Cells(); }

private:
    double M_, R_, k1_;
    LevelGrid coarse_, fine_;
};

// Cells enough for the grid's error to stay within the test against simulation, fewer where
// a reaction would cost more than 6e6 cell steps.
int GridCells(const ModelParameters& p);

// How the observed times are taken: to how many units they were rounded (0: as exact); the
// share of stray times (fast guesses, lapses) that the model does not explain, spread evenly
// over (0, span] (span 0: twice the slowest time); and the grid (cells 0: chosen from the
// parameters).
struct LikelihoodSettings {
    double resolution = 0;
    double contamination = 1e-3;
    double span = 0;
    int cells = 0;
};

// The log-likelihood of series of reaction times, each starting at y0, under the model mixed
// with stray times; -infinity only for parameters outside their ranges. A time within half the
// resolution (and a relative 1e-9) of A counts as a reaction without a pause. A reaction whose
// level the reconstruction puts outside what it could reach, by more than the rounding of the
// times so far, has only the stray times' density, and its series goes on from the nearest level
// it could reach.
double LogLikelihood(const std::vector<std::vector<double>>& series, const ModelParameters& p,
                     const LikelihoodSettings& settings = {});

// The coarsest unit of 5, 2 or 1 times a power of ten (1e-9 to 5e3) that every time is a whole
// multiple of: what the times were rounded to; 0 when they are not so rounded.
double Resolution(const std::vector<std::vector<double>>& series);

// How many of so many reactions may be faster than A, guesses: one in twenty, at least two.
std::size_t StrayAllowance(std::size_t reactions);

// Whether the times sorted[first, last) of a sorted list, all one value to within the rounding,
// could tie by chance: never where the times are exact (resolution 0). Where they are rounded:
// fewer than three, or as many with a probability above 1e-2 shared among the values of the
// fastest times (up to StrayAllowance past the first), when as many fall on it as on the values
// around it that hold its eight nearest other times, on average.
bool TiesByChance(const std::vector<double>& sorted, std::size_t first, std::size_t last, double resolution);

// Every time of the series, in ascending order.
std::vector<double> SortedTimes(const std::vector<std::vector<double>>& series);

// The fastest time several reactions tie at beyond chance (TiesByChance), in a sorted list of
// times, with no more than StrayAllowance faster; nothing when none do.
// Reactions free of pauses all take A, so this is A, and faster times are stray ones.
std::optional<double> TiedTime(const std::vector<double>& sorted, double resolution);

} // namespace torvale::fit
