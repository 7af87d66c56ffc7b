#pragma once

#include "ModelParameters.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace torvale::fit {

// Series of simulated reaction times of the given lengths, each starting at y0 and carrying
// its level from reaction to reaction: series i (from 0) is series i + 1 of `torvale-sim --seed
// seed`. One seed gives the same variates whatever the parameters (common random numbers: the
// distance a fit minimises then changes smoothly with them). Nothing when a trial fails (an
// arithmetic failure, or no reaction time within maxPasses passes); then failure, where given,
// says which and where.
std::optional<std::vector<std::vector<double>>> SimulateLike(const ModelParameters& params,
                                                             const std::vector<std::size_t>& lengths,
                                                             std::uint32_t seed, std::int64_t maxPasses,
                                                             std::string* failure = nullptr);

} // namespace torvale::fit
