#pragma once

#include "Fit.h"
#include "ObservedData.h"

#include <string>

namespace torvale::fitcli {

inline constexpr std::string_view CsvHeader =
    "participant,reactions,A,a1,a0,c1,c0,M,y0,stationary_mean,distance,evaluations\n";

// What was fitted to one participant, for people to read.
std::string Report(const fit::Participant& participant, const fit::FitResult& fit,
                   const fit::FitSettings& settings, double seconds);

// The same as a row under CsvHeader, reals with 17 significant digits.
std::string CsvRow(const fit::Participant& participant, const fit::FitResult& fit);

} // namespace torvale::fitcli
