#pragma once

#include <cstddef>

namespace torvale {

// u^e for variates 0 <= u < 1 and exponents e >= 0: 1 when e is 0, 0 when u is 0 and e is
// positive. Within a relative 1e-13 of the exact value wherever that is 1e-300 or more, and a
// few units in the last place where e log2 u is small. The same bits on every instruction set
// and in both forms below.
double Power(double u, double e);

// The powers of a block of variates at once, vectorised; n a multiple of PowerBlockLanes, and
// u and out hold that many values. out may be u itself.
inline constexpr std::size_t PowerBlockLanes = 8;
void PowerBlock(const double* u, double e, double* out, std::size_t n);

class Lcg32;

// The variates of the next PoweredPasses passes from the generator, powered: work[i] and
// decay[i] are what the i-th pass would draw one by one (a work, then a decay variate) and
// power by the work and the decay exponent. The generator moves on past them.
inline constexpr std::size_t PoweredPasses = 64;
void DrawPowered(Lcg32& generator, double workExponent, double decayExponent, double* work, double* decay);

} // namespace torvale
