#pragma once

// The level's grid as the filter reads and moves it: what a reaction's row says of an end, where
// a level lies among the nodes, and the move over a reaction whose time is not observed.

#include "ReactionRows.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace torvale::fit::detail {

// A node's weight below this share of the filter's mass is dropped.
constexpr double Negligible = 1e-13;

// The level moved over one reaction whose time is not observed: the mass alpha holds on the
// nodes [lo, hi], into moved. Returns the mass moved.
double MoveUnobserved(ReactionRows& rows, const std::vector<double>& alpha, int lo, int hi, std::vector<double>& moved);

// The paused ends of a reaction from one start, read as densities at the end nodes [0, last]
// (ReactionRows::Densities); `edge` is the climb of a whole reaction, which no paused reaction
// passes.
struct EndRow {
    const double* density;
    int last;
    int edge;

    double Density(int i) const { return i < 0 || i > last ? 0.0 : density[i]; }

    // The density read linearly between nodes, integrated over [a, b] (in nodes), from `floor`
    // (where level 0 lies along the start's diagonal) to the climb of a whole reaction.
    double Integral(double a, double b, double floor) const
    {
        a = std::max(a, floor);
        b = std::min(b, static_cast<double>(edge));
        double sum = 0;
        for (int i = static_cast<int>(std::floor(a)); i < b; ++i) {
            const double from = std::max(a, static_cast<double>(i)) - i, to = std::min(b, i + 1.0) - i;
            if (to > from) {
                const double low = Density(i), high = Density(i + 1);
                sum += (to - from) * (low + (high - low) * (from + to) / 2);
            }
        }
        return sum;
    }
};

// The paused ends of a reaction from start node x, read as densities.
inline EndRow EndsFrom(ReactionRows& rows, int x)
{
    return {rows.Densities(x), std::min(rows.Ends(x) - 1, x + rows.Steps()), x + rows.Steps()};
}

// A level among the nodes: where it lies in nodes, the node below and its share of the way up.
struct NodesAround {
    double at;
    int below;
    double up;
};

inline NodesAround Around(double level, const ReactionRows& rows)
{
    const int N = rows.Nodes();
    const double at = level / rows.Step();
    const int below = std::min(static_cast<int>(at), N - 1);
    return {at, below, below < N - 1 ? at - below : 0.0};
}

// The mass of levels (in units of M) shared between their two nodes, into alpha; the nodes
// [lo, hi] that hold it.
template <class Each>
std::pair<int, int> ShareBetweenNodes(const ReactionRows& rows, std::vector<double>& alpha, Each&& each)
{
    std::fill(alpha.begin(), alpha.end(), 0.0);
    const int N = rows.Nodes();
    int lo = N, hi = -1;
    each([&](double level, double weight) {
        const double at = std::clamp(level / rows.Step(), 0.0, static_cast<double>(N - 1));
        const int below = std::min(static_cast<int>(at), N - 1);
        const double up = below < N - 1 ? at - below : 0.0;
        alpha[static_cast<std::size_t>(below)] += weight * (1 - up);
        if (up > 0)
            alpha[static_cast<std::size_t>(below + 1)] += weight * up;
        lo = std::min(lo, below);
        hi = std::max(hi, below + (up > 0));
    });
    return {lo, hi};
}

} // namespace torvale::fit::detail
