#pragma once

#include "Power.h"
#include "Uniform.h"

#include <cstddef>
#include <cstdint>

namespace torvale::power {

// How far each of the next PoweredPasses passes' work and decay variates lie from the
// generator's state, as 64-bit lanes, so that a vector draws them all at once.
struct DrawSteps {
    alignas(64) std::uint64_t workMultiplier[PoweredPasses], workIncrement[PoweredPasses];
    alignas(64) std::uint64_t decayMultiplier[PoweredPasses], decayIncrement[PoweredPasses];
};
inline constexpr DrawSteps Draws = [] {
    constexpr auto steps = Lcg32::Steps<2 * PoweredPasses>();
    DrawSteps d{};
    for (std::size_t i = 0; i < PoweredPasses; ++i) {
        d.workMultiplier[i] = steps[2 * i].multiplier;
        d.workIncrement[i] = steps[2 * i].increment;
        d.decayMultiplier[i] = steps[2 * i + 1].multiplier;
        d.decayIncrement[i] = steps[2 * i + 1].increment;
    }
    return d;
}();

// The generator's state after the variates of PoweredPasses passes.
inline constexpr std::uint32_t AfterDraws(std::uint32_t x)
{
    constexpr auto last = Lcg32::Steps<2 * PoweredPasses>()[2 * PoweredPasses - 1];
    return last.multiplier * x + last.increment;
}

} // namespace torvale::power
