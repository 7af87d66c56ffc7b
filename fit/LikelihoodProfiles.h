#pragma once

// The likelihood fit's profile intervals.

#include "LikelihoodSearch.h"

namespace torvale::fit::detail {

// The profiles, into result's intervals; where one of them finds a point better than the maximum
// (by more than a small share of the interval's drop), the search had missed it: a local search
// and the profiles again from there, twice at most. Whether c0/M's interval came from its own
// profile.
bool Profiles(Search& search, const std::vector<std::size_t>& moving, int budget, Summit& summit, LikelihoodEstimate& result);

// The estimate's lapse share and noise, and every interval widened to the points visited within
// the threshold.
void WidenToVisits(const Search& search, const Point& best, bool profiles, bool ownC0, LikelihoodEstimate& result);

// With A held, a1/a0 = S/A - 1 exactly: its interval reaches S's over A less 1, whose ends lie
// between the points the profiles visited, not on them.
void RatioFromS(LikelihoodEstimate& result);

} // namespace torvale::fit::detail
