/*
 * Turns a run's seed and a series number into that series' own 32-bit seed.
 */
#include "SeriesEngine.h"

#include "Uniform.h"

namespace torvale {

std::uint32_t SeriesSeed(std::uint32_t runSeed, std::int64_t series)
{
    if (series == 1)
        return runSeed;
    // Widened before the shift: seed 1 and series 2 mix 0x100000002.
    return static_cast<std::uint32_t>(
        SplitMix64((std::uint64_t{runSeed} << 32) ^ static_cast<std::uint64_t>(series)) >> 32);
}

} // namespace torvale
