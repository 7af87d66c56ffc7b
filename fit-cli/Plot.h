#pragma once

#include "Fit.h"
#include "ObservedData.h"

#include <optional>
#include <string>
#include <vector>

namespace torvale::fitcli {

// For each participant, a row of two charts: the observed and the fitted distribution of the
// reaction times, and their mean by reaction number. fittedSeries are series simulated at each
// estimate. Where a likelihood fit has profiles, a second row: the profiles over A, a1/a0 (along
// A's), c0/M (along k0's) and y0/M, as twice the drop from the maximum, with the 95 % line.
// Where the fit was checked against simulation, a row of the autocorrelations within series,
// observed against the band of the simulated copies, and the observed quantiles against the
// fitted ones. An error message, empty on success.
std::string PlotFits(const std::vector<fit::Participant>& participants,
                     const std::vector<std::vector<std::vector<double>>>& fittedSeries,
                     const std::vector<std::optional<fit::LikelihoodEstimate>>& likelihoods,
                     const std::vector<std::optional<fit::SimulationCheck>>& checks, const std::string& file);

} // namespace torvale::fitcli
