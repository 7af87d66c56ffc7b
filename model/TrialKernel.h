#pragma once

#include "CheckedReal.h"
#include "ModelParameters.h"
#include "TrialState.h"
#include "WindowPort.h"

namespace torvale {

// A + (a1 / a0) * A, the mean reaction time of a long series, before it is stored.
inline Extended StationaryMeanExtended(const ModelParameters& p)
{
    return p.A + Divide(p.a1, p.a0) * p.A;
}

// What a trial computes from the parameters alone, worked out in the wider type so that a
// tiny c1 * M or a1 does not fail on its own.
struct TrialConstants {
    double workExponent;  // a1 / (c1 M): the work variate is u^workExponent
    double decayExponent; // a0 / c0
    double workScale;     // 1 / a1
    double decayScale;    // 1 / a0

    static TrialConstants From(const ModelParameters& p)
    {
        return {NarrowExponent(Divide(p.a1, Extended{p.c1} * p.M)), NarrowExponent(Divide(p.a0, p.c0)),
                Store(Divide(1, p.a1)), Store(Divide(1, p.a0))};
    }
};

// One reaction: alternating work and decay phases until the work time reaches A. Templated on
// the variate source and on the observer that receives the points and log events, so a batch
// run with a silent observer pays for nothing it does not use. Observer needs
//   void Point(Series, double x, double y);
//   void WorkLine(const TrialState&);   // after each work phase, the last one included
//   void DecayLine(const TrialState&);  // after each decay phase of an unfinished trial
template <class Variates, class Observer>
void SimulateTrial(const ModelParameters& p, const TrialConstants& c, TrialState& s, Variates& variates,
                   Observer& observer)
{
    s.asom = 0;
    s.N = 0;
    s.Subtotal = 0;
    s.Y = s.ReactionNumber == 1 ? p.y0 : s.YCarry;
    s.YValue = s.Y;
    observer.Point(Series::Series1, 0.0, s.YValue);

    while (s.asom < p.A) {
        ++s.N;
        s.YBegin = s.Y;
        const double b = Power(variates.NextVariate(), c.workExponent);
        s.WTerm = Store((1 - b) * c.workScale * (p.M - s.Y));
        s.Y = Store(s.Y + p.a1 * s.WTerm);
        s.YEnd = s.Y;
        s.K = WorkPhase;
        s.asom = Store(s.asom + s.WTerm);
        if (s.asom >= p.A) {
            // The last work phase ends the instant the work time reaches A.
            const double excess = s.asom - p.A;
            s.YEnd = Store(s.YEnd - excess * p.a1);
            s.YCarry = s.YEnd;
            s.WTerm = Store(s.WTerm - excess);
        }
        s.YValue = s.YEnd;
        s.Subtotal = Store(s.Subtotal + s.WTerm);
        observer.Point(Series::Series1, s.Subtotal, s.YValue);
        if (s.asom < p.A) {
            s.YValue = 0;
            observer.Point(Series::Series5, s.Subtotal, 0.0);
        }
        observer.WorkLine(s);

        s.YBegin = s.Y;
        const double v = Power(variates.NextVariate(), c.decayExponent);
        s.DTerm = Store((1 - v) * c.decayScale * s.Y);
        s.Y = Store(s.Y - p.a0 * s.DTerm);
        s.YEnd = s.Y;
        s.K = DecayPhase;
        s.YValue = s.YEnd;
        s.Subtotal = Store(s.Subtotal + s.DTerm);
        if (s.asom >= p.A) {
            // The pause after the last work phase is not part of the reaction.
            s.Subtotal = Store(s.Subtotal - s.DTerm);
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

} // namespace torvale

