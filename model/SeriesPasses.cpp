// The passes of one long series, compiled once per instruction set and chosen at run time.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "SeriesPasses.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "DrawSteps.h"
#include "Power-inl.h"
#include "SeriesPasses.h"

#include <utility>

#ifndef TORVALE_SERIES_PASSES_JOB
#define TORVALE_SERIES_PASSES_JOB
namespace torvale::passes {

struct Job {
    SeriesPasses::State& state;
    const SeriesPasses::Constants& k;
};

} // namespace torvale::passes
#endif

HWY_BEFORE_NAMESPACE();
namespace torvale::passes::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;
using power::HWY_NAMESPACE::D;
using power::HWY_NAMESPACE::V;

// Passes made between two steps of drawing ahead.
constexpr std::size_t Group = SeriesPasses::Halfway::Passes;
constexpr std::size_t K = Group / hn::MaxLanes(D());

// The variates of a group of passes, drawn, with t = e log2 u for each: halfway to their powers.
// The two halves of a power are made in different groups, each beside the passes of one, so that
// neither makes the processor wait long for its end.
struct Halfway {
    V work[K], workHigh[K], workLow[K];
    V decay[K], decayHigh[K], decayLow[K];
};

HWY_INLINE void FirstHalf(D d, const Job& job, std::uint32_t x, std::size_t first, Halfway& h)
{
    const std::size_t lanes = hn::Lanes(d);
    const SeriesPasses::Constants& k = job.k;
    for (std::size_t j = 0; j < K; ++j) {
        const std::size_t at = first + j * lanes;
        h.work[j] = power::HWY_NAMESPACE::DrawVector(d, x, power::Draws.workMultiplier + at, power::Draws.workIncrement + at);
        h.decay[j] = power::HWY_NAMESPACE::DrawVector(d, x, power::Draws.decayMultiplier + at, power::Draws.decayIncrement + at);
    }
    if (k.workExponent != 0)
        power::HWY_NAMESPACE::TimesLog2(d, h.work, k.work, h.workHigh, h.workLow);
    if (k.decayExponent != 0)
        power::HWY_NAMESPACE::TimesLog2(d, h.decay, k.decay, h.decayHigh, h.decayLow);
}

// The powers, scaled as the passes take them.
HWY_INLINE void SecondHalf(D d, const Job& job, Halfway& h, double* work, double* decay)
{
    const std::size_t lanes = hn::Lanes(d);
    const SeriesPasses::Constants& k = job.k;
    const V one = hn::Set(d, 1.0);
    V b[K], c[K];
    if (k.workExponent == 0)
        for (std::size_t j = 0; j < K; ++j)
            b[j] = one;
    else
        power::HWY_NAMESPACE::TwoToThe(d, h.work, h.workHigh, h.workLow, b);
    if (k.decayExponent == 0)
        for (std::size_t j = 0; j < K; ++j)
            c[j] = one;
    else
        power::HWY_NAMESPACE::TwoToThe(d, h.decay, h.decayHigh, h.decayLow, c);
    for (std::size_t j = 0; j < K; ++j) {
        hn::StoreU((one - b[j]) * hn::Set(d, k.workScale), d, work + j * lanes);
        hn::StoreU((one - c[j]) * hn::Set(d, k.decayScale), d, decay + j * lanes);
    }
}

// What is halfway between two blocks lives in the state.
HWY_INLINE void Keep(D d, const Halfway& h, SeriesPasses::Halfway& kept)
{
    const std::size_t lanes = hn::Lanes(d);
    for (std::size_t j = 0; j < K; ++j) {
        hn::StoreU(h.work[j], d, kept.work.data() + j * lanes);
        hn::StoreU(h.workHigh[j], d, kept.workHigh.data() + j * lanes);
        hn::StoreU(h.workLow[j], d, kept.workLow.data() + j * lanes);
        hn::StoreU(h.decay[j], d, kept.decay.data() + j * lanes);
        hn::StoreU(h.decayHigh[j], d, kept.decayHigh.data() + j * lanes);
        hn::StoreU(h.decayLow[j], d, kept.decayLow.data() + j * lanes);
    }
}

HWY_INLINE void Resume(D d, const SeriesPasses::Halfway& kept, Halfway& h)
{
    const std::size_t lanes = hn::Lanes(d);
    for (std::size_t j = 0; j < K; ++j) {
        h.work[j] = hn::LoadU(d, kept.work.data() + j * lanes);
        h.workHigh[j] = hn::LoadU(d, kept.workHigh.data() + j * lanes);
        h.workLow[j] = hn::LoadU(d, kept.workLow.data() + j * lanes);
        h.decay[j] = hn::LoadU(d, kept.decay.data() + j * lanes);
        h.decayHigh[j] = hn::LoadU(d, kept.decayHigh.data() + j * lanes);
        h.decayLow[j] = hn::LoadU(d, kept.decayLow.data() + j * lanes);
    }
}

void RunImpl(const Job& job)
{
    const D d;
    // One value in the lowest lane: the passes' own arithmetic, with selects in place of branches.
    const hn::CappedTag<double, 1> d1;
    using V1 = hn::Vec<decltype(d1)>;
    SeriesPasses::State& s = job.state;
    const SeriesPasses::Constants& k = job.k;
    const V1 A = hn::Set(d1, k.A), a1 = hn::Set(d1, k.a1), a0 = hn::Set(d1, k.a0), M = hn::Set(d1, k.M);
    const double* work = s.work[s.current].data();
    const double* decay = s.decay[s.current].data();
    double* nextWork = s.work[1 - s.current].data();
    double* nextDecay = s.decay[1 - s.current].data();
    SeriesPasses::Ends& ends = s.ends;

    // The last group of the block before is halfway: its passes come at the end of this block.
    Halfway h{};
    bool halfway = s.halfway.pending;
    double* halfWork = s.work[s.current].data() + SeriesPasses::Block - Group;
    double* halfDecay = s.decay[s.current].data() + SeriesPasses::Block - Group;
    if (halfway)
        Resume(d, s.halfway, h);

    V1 y = hn::Set(d1, s.y), asom = hn::Set(d1, s.asom), subtotal = hn::Set(d1, s.subtotal);
    std::size_t n = 0;
    for (std::size_t first = 0; first < SeriesPasses::Block; first += Group) {
        if (halfway)
            SecondHalf(d, job, h, halfWork, halfDecay);
        FirstHalf(d, job, s.generator, first, h);
        halfway = true;
        halfWork = nextWork + first;
        halfDecay = nextDecay + first;
        for (std::size_t i = first; i < first + Group; ++i) {
            // A pass, as QuietTrial::Pass makes it.
            const V1 work0 = hn::LoadU(d1, work + i) * (M - y);
            const V1 y1 = y + a1 * work0;
            asom = asom + work0;
            const auto last = hn::Ge(asom, A);
            const V1 excess = asom - A;
            const V1 carry = y1 - excess * a1;
            subtotal = subtotal + hn::IfThenElse(last, work0 - excess, work0);
            const V1 decayed = hn::LoadU(d1, decay + i) * y1;
            const V1 y2 = y1 - a0 * decayed;
            subtotal = subtotal + decayed;

            // Written at every pass, kept only where a reaction ended; the next one starts from its carry.
            hn::StoreU(subtotal - decayed, d1, ends.time.data() + n);
            hn::StoreU(carry, d1, ends.carry.data() + n);
            ends.passes[n] = static_cast<std::int64_t>(i); // counted by Run
            n += hn::CountTrue(d1, last);
            y = hn::IfThenElse(last, carry, y2);
            asom = hn::IfThenZeroElse(last, asom);
            subtotal = hn::IfThenZeroElse(last, subtotal);
        }
    }
    s.y = hn::GetLane(y);
    s.asom = hn::GetLane(asom);
    s.subtotal = hn::GetLane(subtotal);
    ends.count = n;
    Keep(d, h, s.halfway);
    s.halfway.pending = true;
    s.generator = power::AfterDraws(s.generator);
    s.current = 1 - s.current;
}

} // namespace torvale::passes::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace torvale {
namespace passes {
HWY_EXPORT(RunImpl);
} // namespace passes

SeriesPasses::Constants SeriesPasses::Constants::From(const ModelParameters& p, const TrialConstants& c)
{
    const auto q = QuietTrial::Constants::From(p, c);
    return {q.A,
            q.a1,
            q.a0,
            q.M,
            q.workScale,
            q.decayScale,
            c.workExponent,
            c.decayExponent,
            power::Prepare(c.workExponent),
            power::Prepare(c.decayExponent)};
}

SeriesPasses::SeriesPasses(const Constants& k, std::uint32_t seed, double start) : k_(k)
{
    // The first block drawn as the blocks after it draw theirs.
    Lcg32 generator(seed);
    auto& work = state_.work[0];
    auto& decay = state_.decay[0];
    DrawPowered(generator, k.workExponent, k.decayExponent, work.data(), decay.data());
    for (std::size_t i = 0; i < Block; ++i) {
        work[i] = (1 - work[i]) * k.workScale;
        decay[i] = (1 - decay[i]) * k.decayScale;
    }
    state_.generator = generator.State();
    state_.y = start;
}

const SeriesPasses::Ends& SeriesPasses::Run()
{
    HWY_DYNAMIC_DISPATCH(passes::RunImpl)({state_, k_});
    // From the pass in the block where each reaction ended to the passes it took.
    Ends& ends = state_.ends;
    auto lastEnd = -1 - state_.passes;
    for (std::size_t i = 0; i < ends.count; ++i)
        lastEnd = std::exchange(ends.passes[i], ends.passes[i] - lastEnd);
    state_.passes = static_cast<std::int64_t>(Block) - 1 - lastEnd;
    return ends;
}

} // namespace torvale
#endif
