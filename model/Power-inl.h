// The vector power, for every instruction set: included once per target after
// hwy/foreach_target.h. Only correctly rounded operations are used (additions,
// multiplications, divisions, fused multiply-adds) and bit operations, so every instruction set
// rounds every step the same way; where the processor has no fused multiply-add the C
// library's exact one stands in.
#if defined(TORVALE_POWER_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef TORVALE_POWER_INL_H_
#undef TORVALE_POWER_INL_H_
#else
#define TORVALE_POWER_INL_H_
#endif

#include <hwy/highway.h>

#include "PowerExponent.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

HWY_BEFORE_NAMESPACE();
namespace torvale::power::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using D = hn::ScalableTag<double>;
using V = hn::Vec<D>;

// a + b = s + error, exactly.
HWY_INLINE void TwoSum(D d, V a, V b, V& s, V& error)
{
    (void)d;
    s = a + b;
    const V bb = s - a;
    error = (a - (s - bb)) + (b - bb);
}

// a * b + c rounded once, on every path.
HWY_INLINE V Fma(D d, V a, V b, V c)
{
#if HWY_TARGET == HWY_EMU128 || HWY_TARGET == HWY_SCALAR
    constexpr std::size_t N = hn::MaxLanes(D());
    alignas(16) double x[N], y[N], z[N];
    hn::Store(a, d, x);
    hn::Store(b, d, y);
    hn::Store(c, d, z);
    for (std::size_t i = 0; i < N; ++i)
        x[i] = std::fma(x[i], y[i], z[i]);
    return hn::Load(d, x);
#else
    (void)d;
    return hn::MulAdd(a, b, c);
#endif
}

// a * b = p + error, exactly.
HWY_INLINE void TwoProduct(D d, V a, V b, V& p, V& error)
{
    p = a * b;
    error = Fma(d, a, b, hn::Neg(p));
}

HWY_INLINE V Horner(D d, V x, const double* coefficients, int count)
{
    V sum = hn::Set(d, coefficients[count - 1]);
    for (int i = count - 2; i >= 0; --i)
        sum = Fma(d, sum, x, hn::Set(d, coefficients[i]));
    return sum;
}

// Up to this |t| = |e log2 u| plain doubles keep the power within 1e-13.
constexpr double FastLimit = 64.0;

// 2/(2i + 3): ln m = 2f + f^3 (2/3 + 2/5 f^2 + ...) with f = (m - 1)/(m + 1).
constexpr double AtanhTail[] = {2.0 / 3,  2.0 / 5,  2.0 / 7,  2.0 / 9,  2.0 / 11, 2.0 / 13,
                                2.0 / 15, 2.0 / 17, 2.0 / 19, 2.0 / 21, 2.0 / 23};
// (ln 2)^i / i!: 2^r = sum of these times r^i, for |r| <= 1/2.
constexpr std::array<double, 14> TwoToSeries = [] {
    std::array<double, 14> c{1.0};
    for (std::size_t i = 1; i < c.size(); ++i)
        c[i] = c[i - 1] * 0x1.62e42fefa39efp-1 / static_cast<double>(i);
    return c;
}();

// 2^n for integral n in [-1022, 1023], held as doubles.
HWY_INLINE V TwoTo(D d, V n)
{
    const hn::RebindToUnsigned<D> du;
    // 2^52 + 1023 + n carries 1023 + n in its low bits; shifted up they are the exponent field.
    const V biased = n + hn::Set(d, 0x1p52 + 1023);
    return hn::BitCast(d, hn::ShiftLeft<52>(hn::BitCast(du, biased)));
}

// A power u^e is 2^t with t = e log2 u, made in two halves: t, as a pair of doubles high + low,
// then 2^t. Each half is a long chain of dependent operations, so each takes K vectors at once,
// every operation done for all K before the next: the processor overlaps K chains laid side by
// side far better than K chains one after the other. Each lane gets the bits it would get
// alone: the branches below only skip work that leaves the other lanes as they are.

// t = e log2 u for K vectors of variates.
template <std::size_t K>
HWY_INLINE void TimesLog2(D d, const V (&input)[K], const Exponent& x, V (&high)[K], V (&low)[K])
{
    const hn::RebindToUnsigned<D> du;
    using M = hn::Mask<D>;
#define TORVALE_EACH _Pragma("GCC unroll 16") for (std::size_t j = 0; j < K; ++j)

    // u = 2^k m with m in [sqrt(1/2), sqrt(2)); subnormal u scaled up first.
    V u[K], m[K], k[K];
    M subnormal[K];
    bool anySubnormal = false;
    TORVALE_EACH
    {
        u[j] = input[j];
        subnormal[j] = hn::Lt(u[j], hn::Set(d, 0x1p-1022));
        anySubnormal = anySubnormal || !hn::AllFalse(d, subnormal[j]);
    }
    if (anySubnormal)
        TORVALE_EACH u[j] = hn::IfThenElse(subnormal[j], u[j] * hn::Set(d, 0x1p54), u[j]);
    TORVALE_EACH
    {
        const auto bits = hn::BitCast(du, u[j]);
        const auto field = hn::ShiftRight<52>(bits);
        m[j] = hn::BitCast(d, hn::Or(hn::And(bits, hn::Set(du, 0x000FFFFFFFFFFFFFull)),
                                     hn::Set(du, 0x3FF0000000000000ull)));
        const auto above = hn::Gt(m[j], hn::Set(d, 1.4142135623730951));
        m[j] = hn::IfThenElse(above, m[j] * hn::Set(d, 0.5), m[j]);
        k[j] = hn::BitCast(d, hn::Or(field, hn::Set(du, 0x4330000000000000ull))) - hn::Set(d, 0x1p52 + 1023);
        k[j] = k[j] + hn::IfThenElseZero(above, hn::Set(d, 1.0));
    }
    if (anySubnormal)
        TORVALE_EACH k[j] = k[j] - hn::IfThenElseZero(subnormal[j], hn::Set(d, 54.0));

    // t = e log2 u in plain doubles: a few units in the last place of t, enough while |t| is
    // small. log m = 2 atanh f with f = (m - 1)/(m + 1).
    const V one = hn::Set(d, 1.0);
    const V e = hn::Set(d, x.e);
    V f[K], z[K], sum[K];
    TORVALE_EACH
    {
        f[j] = (m[j] - one) / (m[j] + one);
        z[j] = f[j] * f[j];
        sum[j] = hn::Set(d, AtanhTail[8]);
    }
    for (int i = 7; i >= 0; --i)
        TORVALE_EACH sum[j] = Fma(d, sum[j], z[j], hn::Set(d, AtanhTail[i]));
    bool anyLarge = false;
    TORVALE_EACH
    {
        const V lnM = (f[j] + f[j]) + f[j] * z[j] * sum[j];
        high[j] = e * (k[j] + lnM * hn::Set(d, 0x1.71547652b82fep0));
        low[j] = hn::Zero(d);
        anyLarge = anyLarge || !hn::AllFalse(d, hn::Gt(hn::Abs(high[j]), hn::Set(d, FastLimit)));
    }

    // Where |t| is larger its error would show in the power: t again from log2 m to about twice
    // the precision of a double. The choice rests on t alone, so every path makes it alike.
    if (anyLarge) {
        TORVALE_EACH
        {
            const auto large = hn::Gt(hn::Abs(high[j]), hn::Set(d, FastLimit));
            const V a = m[j] - one; // exact
            V bh, bl;
            TwoSum(d, m[j], one, bh, bl);
            const V fh = a / bh;
            V p, pe;
            TwoProduct(d, fh, bh, p, pe);
            const V fl = (((a - p) - pe) - fh * bl) / bh;

            // ln m = 2f + f^3 Q(f^2), then log2 m = ln m / ln 2, each as a pair of doubles.
            const V zh = fh * fh;
            const V tail = fh * zh * Horner(d, zh, AtanhTail, 11);
            const V lnHigh = fh + fh;
            const V lnLowRaw = (fl + fl) + tail;
            const V lnSum = lnHigh + lnLowRaw;
            const V lnLow = lnLowRaw - (lnSum - lnHigh);
            V lg, lge;
            TwoProduct(d, lnSum, hn::Set(d, 0x1.71547652b82fep0), lg, lge);
            const V lgLow =
                lge + (lnSum * hn::Set(d, 0x1.777d0ffda0d24p-56) + lnLow * hn::Set(d, 0x1.71547652b82fep0));

            // t = e (k + lg + lgLow) = high + low.
            V r, re;
            TwoProduct(d, e, lg, r, re);
            V th, tl;
            TwoSum(d, hn::Set(d, x.high) * k[j], r, th, tl); // the product is exact
            tl = tl + (hn::Set(d, x.low) * k[j] + (re + e * lgLow));
            high[j] = hn::IfThenElse(large, th, high[j]);
            low[j] = hn::IfThenElse(large, tl, low[j]);
        }
    }
#undef TORVALE_EACH
}

// u^e = 2^t from t = high + low and the variates u themselves; out may be input.
template <std::size_t K>
HWY_INLINE void TwoToThe(D d, const V (&input)[K], V (&high)[K], const V (&low)[K], V (&out)[K])
{
#define TORVALE_EACH _Pragma("GCC unroll 16") for (std::size_t j = 0; j < K; ++j)
    // 2^t = 2^n 2^r with n the integer nearest t and |r| <= 1/2.
    const V magic = hn::Set(d, 0x1.8p52);
    V n[K], r[K], sum[K];
    TORVALE_EACH
    {
        high[j] = hn::Max(high[j], hn::Set(d, -1200.0));
        n[j] = (high[j] + magic) - magic;
        r[j] = (high[j] - n[j]) + low[j];
        sum[j] = hn::Set(d, TwoToSeries[TwoToSeries.size() - 1]);
    }
    for (int i = static_cast<int>(TwoToSeries.size()) - 2; i >= 0; --i)
        TORVALE_EACH sum[j] = Fma(d, sum[j], r[j], hn::Set(d, TwoToSeries[static_cast<std::size_t>(i)]));

    // Results below the normal range in two steps, so that they round once.
    const V lowest = hn::Set(d, -1000.0);
    bool anyLowest = false;
    TORVALE_EACH anyLowest = anyLowest || !hn::AllFalse(d, hn::Lt(n[j], lowest));
    if (!anyLowest) {
        TORVALE_EACH out[j] = hn::IfThenZeroElse(hn::Le(input[j], hn::Zero(d)), sum[j] * TwoTo(d, n[j]));
        return;
    }
    TORVALE_EACH
    {
        const V n1 = hn::Max(n[j], lowest);
        const V result = (sum[j] * TwoTo(d, n1)) * TwoTo(d, n[j] - n1);
        out[j] = hn::IfThenZeroElse(hn::Or(hn::Le(input[j], hn::Zero(d)), hn::Lt(n[j], hn::Set(d, -1100.0))), result);
    }
#undef TORVALE_EACH
}

template <std::size_t K>
HWY_INLINE void PowersOf(D d, const V (&input)[K], const Exponent& x, V (&out)[K])
{
    V high[K], low[K];
    TimesLog2(d, input, x, high, low);
    TwoToThe(d, input, high, low, out);
}

// The variate x / 2^32 of a 32-bit generator state x in each 64-bit lane.
HWY_INLINE V ToVariate(D d, hn::Vec<hn::RebindToUnsigned<D>> x)
{
    const hn::RebindToUnsigned<D> du;
    // 2^52 + x, less 2^52: x exactly, as a double.
    const V value = hn::BitCast(d, hn::Or(x, hn::Set(du, 0x4330000000000000ull))) - hn::Set(d, 0x1p52);
    return value * hn::Set(d, 0x1p-32);
}

// u = (multiplier x + increment mod 2^32) / 2^32 for each lane's own multiplier and increment.
HWY_INLINE V DrawVector(D d, std::uint32_t x, const std::uint64_t* multiplier, const std::uint64_t* increment)
{
    const hn::RebindToUnsigned<D> du;
#if HWY_TARGET == HWY_SCALAR
    const auto drawn = hn::Set(du, (multiplier[0] * x + increment[0]) & 0xFFFFFFFFull);
#else
    const hn::Repartition<std::uint32_t, decltype(du)> du32;
    const auto product = hn::MulEven(hn::BitCast(du32, hn::LoadU(du, multiplier)), hn::BitCast(du32, hn::Set(du, x)));
    const auto drawn = hn::And(hn::Add(product, hn::LoadU(du, increment)), hn::Set(du, 0xFFFFFFFFull));
#endif
    return ToVariate(d, drawn);
}

HWY_INLINE V PowerOf(D d, V u, const Exponent& x)
{
    const V in[1] = {u};
    V out[1];
    PowersOf<1>(d, in, x, out);
    return out[0];
}

} // namespace torvale::power::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif
