// The vectorised power, compiled once per instruction set and chosen at run time.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "Power.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "Power-inl.h"
#include "Power.h"
#include "Uniform.h"

#include <cstdint>

#ifndef TORVALE_DRAW_STEPS
#define TORVALE_DRAW_STEPS
namespace torvale::power {
// How far each pass's work and decay variates lie from the generator's state, as 64-bit lanes.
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
} // namespace torvale::power
#endif

HWY_BEFORE_NAMESPACE();
namespace torvale::power::HWY_NAMESPACE {

// Vectors whose powers are made side by side.
constexpr std::size_t PowerGroup = 8;

void PowerBlockImpl(const double* u, const Exponent& x, double* out, std::size_t n)
{
    const D d;
    const std::size_t lanes = hn::Lanes(d);
    std::size_t i = 0;
    for (; i + PowerGroup * lanes <= n; i += PowerGroup * lanes) {
        V in[PowerGroup], powers[PowerGroup];
        for (std::size_t j = 0; j < PowerGroup; ++j)
            in[j] = hn::LoadU(d, u + i + j * lanes);
        PowersOf(d, in, x, powers);
        for (std::size_t j = 0; j < PowerGroup; ++j)
            hn::StoreU(powers[j], d, out + i + j * lanes);
    }
    for (; i < n; i += lanes)
        hn::StoreU(PowerOf(d, hn::LoadU(d, u + i), x), d, out + i);
}

// u = (multiplier x + increment mod 2^32) / 2^32 for each lane's own multiplier and increment.
HWY_INLINE void DrawLanes(std::uint32_t x, const std::uint64_t* multiplier, const std::uint64_t* increment, double* out,
                          std::size_t n)
{
    const D d;
    const hn::RebindToUnsigned<D> du;
    for (std::size_t i = 0; i < n; i += hn::Lanes(d)) {
#if HWY_TARGET == HWY_SCALAR
        const auto drawn = hn::Set(du, (multiplier[i] * x + increment[i]) & 0xFFFFFFFFull);
#else
        const hn::Repartition<std::uint32_t, decltype(du)> du32;
        const auto product = hn::MulEven(hn::BitCast(du32, hn::Load(du, multiplier + i)),
                                         hn::BitCast(du32, hn::Set(du, x)));
        const auto drawn = hn::And(hn::Add(product, hn::Load(du, increment + i)), hn::Set(du, 0xFFFFFFFFull));
#endif
        // 2^52 + x, less 2^52: x exactly, as a double.
        const V value = hn::BitCast(d, hn::Or(drawn, hn::Set(du, 0x4330000000000000ull))) - hn::Set(d, 0x1p52);
        hn::StoreU(value * hn::Set(d, 0x1p-32), d, out + i);
    }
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
    const auto last = Lcg32::Steps<2 * PoweredPasses>()[2 * PoweredPasses - 1];
    generator.Seed(last.multiplier * x + last.increment);
}

void PowerBlock(const double* u, double e, double* out, std::size_t n)
{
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
    HWY_DYNAMIC_DISPATCH(power::PowerBlockImpl)(in, power::Prepare(e), out, 1);
    return out[0];
}

} // namespace torvale
#endif
