// The vectorised power, compiled once per instruction set and chosen at run time.
#undef HWY_TARGET_INCLUDE
// foreach_target.h includes this name again for each further target, so it has to match the file's
// own name.
#define HWY_TARGET_INCLUDE "Power.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "DrawSteps.h"
#include "Power-inl.h"
#include "Power.h"
#include "Uniform.h"

#include <cstdint>

HWY_BEFORE_NAMESPACE();
namespace torvale::power::HWY_NAMESPACE {

// Vectors whose powers are made side by side.
constexpr std::size_t PowerGroup = 8;

// Full groups of PowerGroup vectors go first and single vectors take the rest: with 4 lanes, n =
// 40 makes one group of 32 values, then two single vectors.
void PowerBlockImpl(const double* u, const Exponent& x, double* out, std::size_t n)
{
    const D d;
    const std::size_t lanes = hn::Lanes(d);
    std::size_t i = 0;
    for (; i + PowerGroup * lanes <= n; i += PowerGroup * lanes) {
        V in[PowerGroup], powers[PowerGroup];
        // The whole group is loaded before any of it is stored, which lets out be u.
        for (std::size_t j = 0; j < PowerGroup; ++j)
            in[j] = hn::LoadU(d, u + i + j * lanes);
        PowersOf(d, in, x, powers);
        for (std::size_t j = 0; j < PowerGroup; ++j)
            hn::StoreU(powers[j], d, out + i + j * lanes);
    }
    // Moves a whole vector even when fewer values remain, so both buffers must reach the next
    // multiple of the lane count.
    for (; i < n; i += lanes)
        hn::StoreU(PowerOf(d, hn::LoadU(d, u + i), x), d, out + i);
}

// Each lane applies its own multiplier and increment to the same state x, so no draw waits for the
// one before it.
HWY_INLINE void DrawLanes(std::uint32_t x, const std::uint64_t* multiplier, const std::uint64_t* increment, double* out,
                          std::size_t n)
{
    const D d;
    for (std::size_t i = 0; i < n; i += hn::Lanes(d))
        hn::StoreU(DrawVector(d, x, multiplier + i, increment + i), d, out + i);
}

void DrawImpl(std::uint32_t x, double* work, double* decay)
{
    DrawLanes(x, Draws.workMultiplier, Draws.workIncrement, work, PoweredPasses);
    DrawLanes(x, Draws.decayMultiplier, Draws.decayIncrement, decay, PoweredPasses);
}

} // namespace torvale::power::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace torvale {
namespace power {
HWY_EXPORT(PowerBlockImpl);
HWY_EXPORT(DrawImpl);
} // namespace power

void DrawPowered(Lcg32& generator, double workExponent, double decayExponent, double* work, double* decay)
{
    const std::uint32_t x = generator.State();
    HWY_DYNAMIC_DISPATCH(power::DrawImpl)(x, work, decay);
    PowerBlock(work, workExponent, work, PoweredPasses);
    PowerBlock(decay, decayExponent, decay, PoweredPasses);
    // The draws worked from a copy of the state; the generator itself moves only here.
    generator.Seed(power::AfterDraws(x));
}

void PowerBlock(const double* u, double e, double* out, std::size_t n)
{
    // Answered here because the kernel gives 0 for u = 0 whatever the exponent.
    if (e == 0) {
        for (std::size_t i = 0; i < n; ++i)
            out[i] = 1.0;
        return;
    }
    HWY_DYNAMIC_DISPATCH(power::PowerBlockImpl)(u, power::Prepare(e), out, n);
}

double Power(double u, double e)
{
    if (e == 0)
        return 1.0;
    // One vector's worth, the rest of it idle: the same arithmetic as a block.
    alignas(64) double in[PowerBlockLanes] = {u};
    alignas(64) double out[PowerBlockLanes];
    // With n = 1 no group fits and the single-vector loop runs once.
    HWY_DYNAMIC_DISPATCH(power::PowerBlockImpl)(in, power::Prepare(e), out, 1);
    return out[0];
}

} // namespace torvale
#endif
