#pragma once

#include "Fit.h"
#include "ObservedData.h"

#include <string>
#include <vector>

namespace torvale::fitcli {

// For each participant, a row of two charts: the observed and the fitted distribution of the
// reaction times, and their mean by reaction number. fittedSeries are series simulated at each
// estimate. An error message, empty on success.
std::string PlotFits(const std::vector<fit::Participant>& participants,
                     const std::vector<std::vector<std::vector<double>>>& fittedSeries, const std::string& file);

} // namespace torvale::fitcli
