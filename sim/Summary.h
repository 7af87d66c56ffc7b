/*
 * Declares the formatter that turns a Summary into labelled lines of plain text.
 */
#pragma once

#include "Statistics.h"

#include <cstdint>
#include <string>

namespace torvale::sim {

std::string FormatSummary(const Summary& summary, double stationaryMean, std::int64_t series,
                          std::int64_t reactions);

} // namespace torvale::sim
