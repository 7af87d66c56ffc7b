#pragma once

#include "CheckedReal.h"
#include "ModelParameters.h"
#include "Power.h"
#include "TrialState.h"
#include "WindowPort.h"

#include <cmath>
#include <cstdint>

namespace torvale {

// A + (a1 / a0) * A, the mean reaction time of a long series, before it is stored.
inline Extended StationaryMeanExtended(const ModelParameters& p)
{
    return p.A + Divide(p.a1, p.a0) * p.A;
}

// The stationary mean as the window stores it: the one formula of every front end. Fails with
// "Floating point overflow" where it leaves the range of a 64-bit real.
inline double StationaryMean(const ModelParameters& p)
{
    return Store(StationaryMeanExtended(p));
}

// What a trial computes from the parameters alone, worked out in the wider type so that a
// tiny c1 * M or a1 does not fail on its own.
struct TrialConstants {
    double workExponent;  // a1 / (c1 M): the work variate is u^workExponent
    double decayExponent; // a0 / c0
    Extended workScale;   // 1 / a1
    Extended decayScale;  // 1 / a0
    // Within these bounds no value on the way through a phase can leave the range of a 64-bit
    // real unless the value stored at its end does, so 64-bit arithmetic traps the same faults
    // as the wider type and the trial may take the fast path.
    bool ordinary;

    static constexpr double OrdinaryBound = 0x1p500;

    static TrialConstants From(const ModelParameters& p)
    {
        const auto within = [](double x) { return x >= 1 / OrdinaryBound && x <= OrdinaryBound; };
        return {NarrowExponent(Divide(p.a1, Extended{p.c1} * p.M)), NarrowExponent(Divide(p.a0, p.c0)),
                Divide(1, p.a1), Divide(1, p.a0),
                within(p.a1) && within(p.a0) && p.A <= OrdinaryBound && p.M <= OrdinaryBound};
    }
    bool FastPathFrom(double start) const { return ordinary && std::fabs(start) <= OrdinaryBound; }
};

// The variates of a trial's phases, powered: b for each work phase, v for each decay phase,
// always in that order, one of each per pass.
template <class Variates>
class PoweredVariates {
public:
    PoweredVariates(Variates& variates, const TrialConstants& c) : variates_(variates), c_(c) {}
    double Work() { return Power(variates_.NextVariate(), c_.workExponent); }
    double Decay() { return Power(variates_.NextVariate(), c_.decayExponent); }

private:
    Variates& variates_;
    const TrialConstants& c_;
};

namespace detail {

// The passes of a trial, each expression evaluated in Real and checked where it is stored.
template <class Real, class Phases, class Observer>
void RunPasses(const ModelParameters& p, Real workScale, Real decayScale, TrialState& s, Phases& phases,
               Observer& observer)
{
    const Real A = p.A;
    const Real a1 = p.a1;
    const Real a0 = p.a0;
    const Real M = p.M;
    while (s.asom < p.A) {
        ++s.N;
        s.YBegin = s.Y;
        const Real b = phases.Work();
        s.WTerm = Store((1 - b) * workScale * (M - s.Y));
        s.Y = Store(s.Y + a1 * s.WTerm);
        s.YEnd = s.Y;
        s.K = WorkPhase;
        s.asom = Store(Real(s.asom) + s.WTerm);
        if (s.asom >= p.A) {
            // The last work phase ends the instant the work time reaches A.
            const Real excess = s.asom - A;
            s.YEnd = Store(s.YEnd - excess * a1);
            s.YCarry = s.YEnd;
            s.WTerm = Store(s.WTerm - excess);
        }
        s.YValue = s.YEnd;
        s.Subtotal = Store(Real(s.Subtotal) + s.WTerm);
        observer.Point(Series::Series1, s.Subtotal, s.YValue);
        if (s.asom < p.A) {
            s.YValue = 0;
            observer.Point(Series::Series5, s.Subtotal, 0.0);
        }
        observer.WorkLine(s);

        s.YBegin = s.Y;
        const Real v = phases.Decay();
        s.DTerm = Store((1 - v) * decayScale * s.Y);
        s.Y = Store(s.Y - a0 * s.DTerm);
        s.YEnd = s.Y;
        s.K = DecayPhase;
        s.YValue = s.YEnd;
        s.Subtotal = Store(Real(s.Subtotal) + s.DTerm);
        if (s.asom >= p.A) {
            // The pause after the last work phase is not part of the reaction.
            s.Subtotal = Store(Real(s.Subtotal) - s.DTerm);
            s.YValue = s.YCarry;
        }
        observer.Point(Series::Series1, s.Subtotal, s.YValue);
        if (s.asom < p.A) {
            s.YValue = 0;
            observer.Point(Series::Series6, s.Subtotal, 0.0);
            observer.DecayLine(s);
        }
    }
}

} // namespace detail

// One reaction: alternating work and decay phases until the work time reaches A. Templated on
// the source of powered variates and on the observer that receives the points and log events,
// so a batch run with a silent observer pays for nothing it does not use. Observer needs
//   void Point(Series, double x, double y);
//   void WorkLine(const TrialState&);   // after each work phase, the last one included
//   void DecayLine(const TrialState&);  // after each decay phase of an unfinished trial
// Ordinary parameters run in 64-bit reals; extreme ones in the wider type, so that what could
// leave the 64-bit range only on the way (1/a1 with a tiny a1, M - Y next to the largest real)
// does not end the trial.
template <class Phases, class Observer>
void SimulateTrialWith(const ModelParameters& p, const TrialConstants& c, TrialState& s, Phases& phases,
                       Observer& observer)
{
    s.asom = 0;
    s.N = 0;
    s.Subtotal = 0;
    s.Y = s.ReactionNumber == 1 ? p.y0 : s.YCarry;
    s.YValue = s.Y;
    observer.Point(Series::Series1, 0.0, s.YValue);
    if (c.FastPathFrom(s.Y))
        detail::RunPasses<double>(p, static_cast<double>(c.workScale), static_cast<double>(c.decayScale), s,
                                  phases, observer);
    else
        detail::RunPasses<Extended>(p, c.workScale, c.decayScale, s, phases, observer);
}

// A trial on the fast path with nothing observed, for batch runs that keep only the reaction
// time, the carry level and the passes: the same operations in the same order as
// SimulateTrialWith, so the same bits, without a check at every step. Within the ordinary
// bounds only the elapsed time can leave the 64-bit range, and it stays infinite once it has,
// so one look at the end of the trial finds what a check at every step would.
struct QuietTrial {
    struct Constants {
        double A, a1, a0, M, workScale, decayScale;

        static Constants From(const ModelParameters& p, const TrialConstants& c)
        {
            return {p.A, p.a1, p.a0, p.M, static_cast<double>(c.workScale), static_cast<double>(c.decayScale)};
        }
    };

    double y = 0;
    double asom = 0;
    double subtotal = 0;
    double carry = 0;
    std::int64_t passes = 0;

    // A trial starting from the given level; only where c.FastPathFrom(start) holds.
    explicit QuietTrial(double start) : y(start), carry(start) {}

    // One pass, with its work and decay variates powered; true when it ended the trial.
    bool Pass(const Constants& k, double b, double v)
    {
        ++passes;
        double work = (1 - b) * k.workScale * (k.M - y);
        y = y + k.a1 * work;
        asom = asom + work;
        const bool last = asom >= k.A;
        if (last) {
            // The last work phase ends the instant the work time reaches A.
            const double excess = asom - k.A;
            carry = y - excess * k.a1;
            work = work - excess;
        }
        subtotal = subtotal + work;
        const double decay = (1 - v) * k.decayScale * y;
        y = y - k.a0 * decay;
        subtotal = subtotal + decay;
        if (last)
            subtotal = subtotal - decay; // the pause after it is not part of the reaction
        return last;
    }
};

// The same, drawing the variates one at a time from a uniform source.
template <class Variates, class Observer>
void SimulateTrial(const ModelParameters& p, const TrialConstants& c, TrialState& s, Variates& variates,
                   Observer& observer)
{
    PoweredVariates<Variates> phases(variates, c);
    SimulateTrialWith(p, c, s, phases, observer);
}

} // namespace torvale
