/*
 * Mixes a run's seed with a key into repeatable 32-bit seeds.
 */
#include "SeriesEngine.h"

#include "Uniform.h"

namespace torvale {

std::uint32_t DerivedSeed(std::uint32_t seed, std::uint64_t key)
{
    // Widened first, since shifting a 32-bit value by 32 is undefined.
    return static_cast<std::uint32_t>(SplitMix64((std::uint64_t{seed} << 32) ^ key) >> 32);
}

std::uint32_t SeriesSeed(std::uint32_t runSeed, std::int64_t series)
{
    return series == 1 ? runSeed : DerivedSeed(runSeed, static_cast<std::uint64_t>(series));
}

} // namespace torvale
