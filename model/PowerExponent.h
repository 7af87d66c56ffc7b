#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace torvale::power {

// The exponent in the pieces the vector power needs, worked out once per block.
struct Exponent {
    double e;    // capped where every power is 0 anyway
    double high; // e with its low 27 bits cleared: high * k is exact for |k| < 2^11
    double low;  // e - high
};

inline Exponent Prepare(double e)
{
    // For u < 1, log2 u <= -2^-53 (about); beyond 2^63 every power is below 2^-1100.
    const double capped = std::fmin(e, 0x1p63);
    const double high = std::bit_cast<double>(std::bit_cast<std::uint64_t>(capped) & ~std::uint64_t{(1u << 27) - 1});
    return {capped, high, capped - high};
}

} // namespace torvale::power
