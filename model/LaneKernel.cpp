// The series lanes, compiled once per instruction set and chosen at run time.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "LaneKernel.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "LaneKernel.h"
#include "Power-inl.h"
#include "Uniform.h"

#ifndef TORVALE_LANE_JOB
#define TORVALE_LANE_JOB
namespace torvale::lanes {

// What one run of the lanes works on.
struct Job {
    SeriesLanes::State& state;
    const SeriesLanes::Constants& k;
    power::Exponent work;
    power::Exponent decay;
};

} // namespace torvale::lanes
#endif

HWY_BEFORE_NAMESPACE();
namespace torvale::lanes::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;
using power::HWY_NAMESPACE::D;
using power::HWY_NAMESPACE::V;

// The next variate of each lane's generator: x := a x + 1 modulo 2^32, u = x / 2^32.
template <class DU, class VU>
HWY_INLINE V NextVariate(D d, DU du, VU& x)
{
#if HWY_TARGET == HWY_SCALAR
    x = hn::Set(du, (hn::GetLane(x) * Lcg32::Multiplier + 1) & 0xFFFFFFFFull);
#else
    const hn::Repartition<std::uint32_t, DU> du32;
    x = hn::And(hn::Add(hn::MulEven(hn::BitCast(du32, x), hn::Set(du32, Lcg32::Multiplier)), hn::Set(du, 1)),
                hn::Set(du, 0xFFFFFFFFull));
#endif
    return power::HWY_NAMESPACE::ToVariate(d, x);
}

// Rounds whose variates are drawn and powered together: the powers of eight rounds side by side
// keep the processor busy, where one round's powers at a time would leave it waiting on each.
constexpr std::size_t Batch = 8;
constexpr std::size_t LaneVectors = SeriesLanes::Count / hn::MaxLanes(D());
static_assert(SeriesLanes::Rounds % Batch == 0);

// The variates of a batch of rounds for every lane, and each lane's generator after each round.
struct Batched {
    V work[LaneVectors][Batch], decay[LaneVectors][Batch];
    hn::Vec<hn::RebindToUnsigned<D>> generator[LaneVectors][Batch];
    V workHigh[LaneVectors][Batch], workLow[LaneVectors][Batch];
    V decayHigh[LaneVectors][Batch], decayLow[LaneVectors][Batch];
};

// A batch is made in steps, each small enough to go beside a round of passes: the draws, then for
// the work and the decay variates t = e log2 u, then 2^t.
HWY_INLINE void Draw(D d, const hn::Vec<hn::RebindToUnsigned<D>> (&from)[LaneVectors], Batched& b)
{
    const hn::RebindToUnsigned<D> du;
    for (std::size_t g = 0; g < LaneVectors; ++g) {
        auto x = from[g];
        for (std::size_t r = 0; r < Batch; ++r) {
            b.work[g][r] = NextVariate(d, du, x);
            b.decay[g][r] = NextVariate(d, du, x);
            b.generator[g][r] = x;
        }
    }
}

constexpr std::size_t PowerSteps = 4;
static_assert(Batch == 2 * PowerSteps); // a step beside every other round

HWY_INLINE void PowerStep(D d, const Job& job, std::size_t step, Batched& b)
{
    for (std::size_t g = 0; g < LaneVectors; ++g) {
        switch (step) {
        case 0: power::HWY_NAMESPACE::TimesLog2(d, b.work[g], job.work, b.workHigh[g], b.workLow[g]); break;
        case 1: power::HWY_NAMESPACE::TimesLog2(d, b.decay[g], job.decay, b.decayHigh[g], b.decayLow[g]); break;
        case 2: power::HWY_NAMESPACE::TwoToThe(d, b.work[g], b.workHigh[g], b.workLow[g], b.work[g]); break;
        default: power::HWY_NAMESPACE::TwoToThe(d, b.decay[g], b.decayHigh[g], b.decayLow[g], b.decay[g]); break;
        }
    }
}

void RunImpl(const Job& job)
{
    const D d;
    const hn::RebindToUnsigned<D> du;
    const std::size_t n = hn::Lanes(d);
    SeriesLanes::State& s = job.state;
    const SeriesLanes::Constants& k = job.k;
    const V zero = hn::Zero(d);
    const V one = hn::Set(d, 1.0);
    const V A = hn::Set(d, k.A), a1 = hn::Set(d, k.a1), a0 = hn::Set(d, k.a0), M = hn::Set(d, k.M);
    const V workScale = hn::Set(d, k.workScale), decayScale = hn::Set(d, k.decayScale);
    const V maxPasses = hn::Set(d, k.maxPasses);

    // The batch the rounds take their variates from, and the next, made step by step beside them.
    Batched batches[2];
    std::size_t current = 0;
    {
        hn::Vec<decltype(du)> from[LaneVectors];
        for (std::size_t g = 0; g < LaneVectors; ++g)
            from[g] = hn::Load(du, s.generator.data() + g * n);
        Draw(d, from, batches[current]);
        for (std::size_t step = 0; step < PowerSteps; ++step)
            PowerStep(d, job, step, batches[current]);
    }

    bool event = false;
    s.rounds = 0;
    while (s.rounds < SeriesLanes::Rounds && !event) {
        const Batched& b = batches[current];
        Batched& next = batches[1 - current];
        const bool more = s.rounds + Batch < SeriesLanes::Rounds;
        for (std::size_t r = 0; r < Batch && !event; ++r, ++s.rounds) {
            double* times = s.times.data() + s.rounds * SeriesLanes::Count;
            double* finished = s.finished.data() + s.rounds * SeriesLanes::Count;
            for (std::size_t g = 0; g < LaneVectors; ++g) {
                const std::size_t i = g * n;
                hn::Store(b.generator[g][r], du, s.generator.data() + i);
                const V bw = b.work[g][r];
                const V bv = b.decay[g][r];

                // A pass, as QuietTrial::Pass makes it.
                V y = hn::Load(d, s.y.data() + i);
                V asom = hn::Load(d, s.asom.data() + i);
                V subtotal = hn::Load(d, s.subtotal.data() + i);
                V carry = hn::Load(d, s.carry.data() + i);
                V work0 = (one - bw) * workScale * (M - y);
                y = y + a1 * work0;
                asom = asom + work0;
                const auto last = hn::Ge(asom, A);
                const V excess = asom - A;
                carry = hn::IfThenElse(last, y - excess * a1, carry);
                work0 = hn::IfThenElse(last, work0 - excess, work0);
                subtotal = subtotal + work0;
                const V decayed = (one - bv) * decayScale * y;
                y = y - a0 * decayed;
                subtotal = subtotal + decayed;
                subtotal = hn::IfThenElse(last, subtotal - decayed, subtotal);
                const V passes = hn::Load(d, s.passes.data() + i) + one;

                // The round's times are kept, and a finished reaction's successor starts where it ended.
                const auto active = hn::Gt(hn::Load(d, s.active.data() + i), zero);
                const auto done = hn::And(last, active);
                hn::Store(subtotal, d, times + i);
                hn::Store(hn::IfThenElseZero(done, one), d, finished + i);
                const V remaining = hn::Load(d, s.remaining.data() + i) - hn::IfThenElseZero(done, one);
                hn::Store(hn::IfThenElse(last, carry, y), d, s.y.data() + i);
                hn::Store(hn::IfThenZeroElse(last, asom), d, s.asom.data() + i);
                hn::Store(hn::IfThenZeroElse(last, subtotal), d, s.subtotal.data() + i);
                hn::Store(carry, d, s.carry.data() + i);
                hn::Store(hn::IfThenZeroElse(last, passes), d, s.passes.data() + i);
                hn::Store(remaining, d, s.remaining.data() + i);

                // Back to the caller once a lane has finished its series or is stuck at the pass limit.
                const auto stop = hn::Or(hn::Le(remaining, zero), hn::AndNot(last, hn::Ge(passes, maxPasses)));
                event = event || !hn::AllFalse(d, hn::And(stop, active));
            }
            // The next batch, from where this one leaves the generators, a step beside every other round.
            if (more && r % 2 == 0) {
                if (r == 0) {
                    hn::Vec<decltype(du)> from[LaneVectors];
                    for (std::size_t g = 0; g < LaneVectors; ++g)
                        from[g] = b.generator[g][Batch - 1];
                    Draw(d, from, next);
                }
                PowerStep(d, job, r / 2, next);
            }
        }
        current = 1 - current;
    }
}

} // namespace torvale::lanes::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace torvale {
namespace lanes {
HWY_EXPORT(RunImpl);
} // namespace lanes

SeriesLanes::Constants SeriesLanes::Constants::From(const ModelParameters& p, const TrialConstants& c,
                                                      std::int64_t maxPasses)
{
    const auto q = QuietTrial::Constants::From(p, c);
    return {q.A, q.a1, q.a0, q.M, q.workScale, q.decayScale, c.workExponent, c.decayExponent,
            static_cast<double>(maxPasses)};
}

void SeriesLanes::Start(std::size_t lane, std::uint32_t seed, double start, std::int64_t reactions)
{
    state_.generator[lane] = seed;
    state_.y[lane] = start;
    state_.carry[lane] = start;
    state_.asom[lane] = 0;
    state_.subtotal[lane] = 0;
    state_.passes[lane] = 0;
    state_.remaining[lane] = static_cast<double>(reactions);
    state_.active[lane] = 1;
}

void SeriesLanes::Stop(std::size_t lane)
{
    state_.active[lane] = 0;
    // What an idle lane goes on computing is never read; keep it ordinary.
    state_.y[lane] = 0;
    state_.asom[lane] = 0;
    state_.subtotal[lane] = 0;
    state_.passes[lane] = 0;
}

bool SeriesLanes::AnyActive() const
{
    for (const double a : state_.active)
        if (a != 0)
            return true;
    return false;
}

void SeriesLanes::Run()
{
    const lanes::Job job{state_, k_, power::Prepare(k_.workExponent), power::Prepare(k_.decayExponent)};
    HWY_DYNAMIC_DISPATCH(lanes::RunImpl)(job);
}

} // namespace torvale
#endif
