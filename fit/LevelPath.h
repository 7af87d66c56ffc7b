#pragma once

#include "Gap.h"
#include "ModelParameters.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace torvale::fit {

// The level's path that exact times imply (each moves it by a0 (S - t)), in units of M from the
// start of each series that starts from y0: its lowest and highest, and the longest series. A time
// no reaction takes (faster than A, or slower than a fall through all of M allows: a guess or a
// lapse) moves it not at all, so that a few of them do not make the path.
struct PathSpan {
    double low = 0, high = 0;
    std::size_t longest = 0;
};

// Where `prefix` is given, over the first prefix[s] reactions of each series s only.
PathSpan LevelPathSpan(const std::vector<std::vector<double>>& series, const std::vector<Gap>& gaps, const ModelParameters& p,
                       const std::vector<std::size_t>* prefix = nullptr);

// For each series, how many of its first reactions keep the path from y0 within [-margin, 1 + margin]
// of M (and take moves a reaction can make): beyond the first that does not, a lapse, the level goes
// on from where that lapse left it, which y0 no longer decides. Series that follow a gap count none.
std::vector<std::size_t> PathBeforeLapses(const std::vector<std::vector<double>>& series, const std::vector<Gap>& gaps,
                                          const ModelParameters& p, double margin);

// The lowest level the search of exact times tries, in units of M: far below any cell of the grid.
// With exact times the likelihood is a narrow peak where the path's lowest level nears 0 (a
// thousandth of M higher costs tens), so the searches reach y0 through that level: a step in S or
// a0 at a fixed y0 falls off the peak, at a fixed lowest level it moves along it.
inline constexpr double LowestFloorLevel = 1e-6;

// The coordinate of y0/M for a path whose lowest level from its start is `low` (LevelPathSpan), and
// back: the log of the path's lowest level plus `depth`, kept within [LowestFloorLevel, 1].
// Rounded times' path may dip below 0 where the level touches it; a depth lets the coordinate
// reach there.
inline double LowestLevelCoordinate(double y0M, double low, double depth = 0)
{
    return std::log(std::clamp(y0M + low + depth, LowestFloorLevel, 1.0));
}
inline double Y0MFromLowestLevel(double coordinate, double low, double depth = 0)
{
    return std::clamp(std::exp(coordinate) - depth - low, 0.0, 1.0);
}

} // namespace torvale::fit
