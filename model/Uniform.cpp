/*
 * Derives a generator seed from the wall clock; at most 86399999, it always fits 32 bits.
 */
#include "Uniform.h"

#include <chrono>

namespace torvale {

std::uint32_t SeedFromClock()
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const auto sinceMidnight = now - floor<days>(now);
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(sinceMidnight).count());
}

} // namespace torvale
