#pragma once

#include "Statistics.h"

#include <string>

namespace torvale::sim {

// Draws a histogram of the reaction times with the stationary mean and the sample mean marked,
// into a .png or .pdf file. Returns an error message, empty on success.
std::string PlotHistogram(const QuantileSketch& times, double stationaryMean, double sampleMean,
                          const std::string& file);

} // namespace torvale::sim
