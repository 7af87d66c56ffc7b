#pragma once

// The likelihood near its top, as a quadratic fitted to the points the search visited.

#include "LikelihoodSearch.h"

namespace torvale::fit::detail {

// The quadratic's stationary point, within the search's range and a few steps of best; none where
// the quadratic does not rise there above best (no maximum ahead) or could not be fitted.
std::optional<Point> QuadraticTop(const Search& search, const Point& best, double top, const std::vector<std::size_t>& moving);

// How the other coordinates follow each one along the ridge near the top: for each coordinate
// c the quadratic's maximum's move per unit of c, -H_oo^-1 H_oc; none where no quadratic could be
// fitted.
std::array<std::array<double, CoordinateCount>, CoordinateCount> RidgeSlopes(const Search& search, const Point& best,
                                                                            double top, const std::vector<std::size_t>& moving);

} // namespace torvale::fit::detail
