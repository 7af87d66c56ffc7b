/*
 * Turns each time into a move of the level through Moves and sums the moves along each series that
 * follows no gap. LevelPathSpan sums from 0, so its extremes can be shifted by a start level,
 * while PathBeforeLapses sums from y0/M and stops at the first lapse. The counts of the second fit
 * the prefix of the first.
 */
#include "LevelPath.h"

#include <algorithm>

namespace torvale::fit {

namespace {

struct Moves {
    double a, mean, rise;
    // With A = 0.2, a1 = 2 and a0 = M = 1, mean is 0.6 and rise 0.4: a time of 0.2 moves the level
    // by 0.4, 0.6 by 0, 1.6 by -1.
    explicit Moves(const ModelParameters& p) : a(p.a0 / p.M), mean(p.A + p.a1 / p.a0 * p.A), rise(p.a1 * p.A / p.M) {}
    // A reaction free of pauses climbs the whole rise, to the last bit.
    bool Possible(double move) const { return move >= -1 && move <= rise * (1 + 1e-9); }
    double Of(double t) const { return a * (mean - t); }
};

} // namespace

PathSpan LevelPathSpan(const std::vector<std::vector<double>>& series, const std::vector<Gap>& gaps, const ModelParameters& p,
                       const std::vector<std::size_t>* prefix)
{
    const Moves moves(p);
    PathSpan span;
    for (std::size_t s = 0; s < series.size(); ++s) {
        // Gaps are either empty or hold one entry per series.
        if (!gaps.empty() && gaps[s].follows)
            continue;
        const std::size_t count = prefix ? std::min((*prefix)[s], series[s].size()) : series[s].size();
        double level = 0;
        for (std::size_t n = 0; n < count; ++n) {
            const double move = moves.Of(series[s][n]);
            if (moves.Possible(move))
                level += move;
            span.low = std::min(span.low, level);
            span.high = std::max(span.high, level);
        }
        // The whole length counts, even where prefix cuts the path short.
        span.longest = std::max(span.longest, series[s].size());
    }
    return span;
}

std::vector<std::size_t> PathBeforeLapses(const std::vector<std::vector<double>>& series, const std::vector<Gap>& gaps,
                                          const ModelParameters& p, double margin)
{
    const Moves moves(p);
    std::vector<std::size_t> prefix(series.size(), 0);
    for (std::size_t s = 0; s < series.size(); ++s) {
        if (!gaps.empty() && gaps[s].follows)
            continue;
        double level = p.y0 / p.M;
        std::size_t n = 0;
        for (; n < series[s].size(); ++n) {
            const double move = moves.Of(series[s][n]);
            level += move;
            if (!moves.Possible(move) || level < -margin || level > 1 + margin)
                break;
        }
        // The reaction that broke the path is not counted.
        prefix[s] = n;
    }
    return prefix;
}

} // namespace torvale::fit
