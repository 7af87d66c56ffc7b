// The vectorised power, compiled once per instruction set and chosen at run time.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "Power.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "Power-inl.h"
#include "Power.h"

HWY_BEFORE_NAMESPACE();
namespace torvale::power::HWY_NAMESPACE {

void PowerBlockImpl(const double* u, const Exponent& x, double* out, std::size_t n)
{
    const D d;
    for (std::size_t i = 0; i < n; i += hn::Lanes(d))
        hn::StoreU(PowerOf(d, hn::LoadU(d, u + i), x), d, out + i);
}

} // namespace torvale::power::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace torvale {
namespace power {
HWY_EXPORT(PowerBlockImpl);
} // namespace power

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
