#pragma once

namespace torvale::fit {

// Times within this share of each other are one time: a reaction free of pauses takes A give or
// take the rounding of its last phase, and a time written with ten significant digits reads back
// within it. Far finer than any clock.
inline constexpr double TieTolerance = 1e-9;

} // namespace torvale::fit
