#include "LikelihoodProfiles.h"
#include "TopQuadratic.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

namespace torvale::fit::detail {
namespace {

// Where the profile over one coordinate crosses the 95 % drop on one side of the estimate:
// steps outwards, each time maximising over the other coordinates from the point before, until
// the drop passes the threshold or the bound is reached.
struct Side {
    double end;
    bool open;
};

Side ProfileSide(Search& search, const Point& best, double top, std::size_t c, int direction,
                 const std::array<double, CoordinateCount>& ridge, std::vector<ProfileInterval::Point>& curve)
{
    const auto moving = search.Moving(c);
    const double bound = direction > 0 ? search.Upper(c) : search.Lower(c);
    double step = search.InitialStep(c);
    Point x = best;        // the maximum at the last value within the interval
    Point before = best;   // and at the one before it
    double inside = best[c]; // the last value within the interval
    double insideDrop = 0;
    for (int k = 0; k < 8 && !search.Cancelled(); ++k) {
        double value = inside + direction * step;
        const bool atBound = direction > 0 ? value >= bound : value <= bound;
        if (atBound)
            value = bound;
        // Along a ridge the other coordinates move with this one: start where the path so far
        // leads, so that a budgeted search does not take the ridge's side for a drop.
        Point start = x;
        const bool extrapolated = before[c] != x[c];
        if (extrapolated)
            for (const std::size_t m : moving)
                start[m] = x[m] + (x[m] - before[m]) * (value - x[c]) / (x[c] - before[c]);
        else
            for (const std::size_t m : moving)
                start[m] = std::clamp(x[m] + ridge[m] * (value - x[c]), search.Lower(m), search.Upper(m));
        const bool guided = extrapolated || std::any_of(moving.begin(), moving.end(), [&](std::size_t m) { return ridge[m] != 0; });
        start[c] = value;
        start = search.Reachable(start, c);
        double ll = search.Maximise(start, moving, 80, true);
        if (guided && !(top - ll < IntervalDrop)) {
            // A drop past the threshold ends the side: make sure of it from the last point too.
            Point again = x;
            again[c] = value;
            again = search.Reachable(again, c);
            const double other = search.Maximise(again, moving, 80, true);
            if (other > ll || !std::isfinite(ll)) {
                ll = other;
                start = again;
            }
        }
        const double drop = std::isfinite(ll) ? top - ll : std::numeric_limits<double>::infinity();
        if (std::isfinite(ll))
            curve.push_back({search.Parameters(start), ll});
        if (drop >= IntervalDrop) {
            // Between the last point inside and this one, where the square root of the drop
            // (about linear in the value) reaches the threshold's.
            if (!std::isfinite(drop))
                return {inside + (value - inside) / 2, false};
            const double a = std::sqrt(std::max(insideDrop, 0.0)), b = std::sqrt(drop), t = std::sqrt(IntervalDrop);
            return {inside + (value - inside) * (t - a) / (b - a), false};
        }
        if (atBound)
            return {bound, true};
        before = x;
        x = start;
        inside = value;
        insideDrop = std::max(drop, 0.0);
        // The drop grows about as the square of the distance: aim past the threshold.
        const double reached = std::fabs(inside - best[c]);
        step = insideDrop > 0.05 ? std::clamp(reached * (std::sqrt(IntervalDrop / insideDrop) * 1.15 - 1), 0.25 * step, 4 * step)
                                 : 3 * step;
    }
    return {inside, true};
}

// The quantity each coordinate's profile bounds; the lapse share's and the noise's are kept apart.
constexpr std::array<Quantity, CoordinateCount - 2> CoordinateQuantity = {Quantity::S, Quantity::k1, Quantity::k0,
                                                                          Quantity::a0M, Quantity::y0M, Quantity::A};

} // namespace

void RatioFromS(LikelihoodEstimate& result)
{
    auto& interval = result.intervals[static_cast<std::size_t>(Quantity::ratio)];
    const auto& A = result.intervals[static_cast<std::size_t>(Quantity::A)];
    const auto& S = result.intervals[static_cast<std::size_t>(Quantity::S)];
    if (A.computed || !S.computed || !interval.computed)
        return;
    interval.low = std::min(interval.low, S.low / result.estimate.A - 1);
    interval.high = std::max(interval.high, S.high / result.estimate.A - 1);
    interval.lowOpen = S.lowOpen;
    interval.highOpen = S.highOpen;
}

bool Profiles(Search& search, const std::vector<std::size_t>& moving, int budget, Summit& summit, LikelihoodEstimate& result)
{
    Point& best = summit.x;
    double& top = summit.logLikelihood;
    bool ownC0 = false; // c0/M's interval comes from its own profile
    // What the last pass found above the top it started from. The passes are searches again from
    // the best point, each held along one coordinate: the maximum is in doubt only where the last
    // of them still gained more than RepeatTolerance. Most gain thousandths, as any search with a
    // tolerance leaves: 42 of the recovery study's 44 exact fits gained something.
    double gained = 0;
    for (int pass = 0; pass < 3; ++pass) {
        const auto ridge = search.Sharp() ? RidgeSlopes(search, best, top, moving)
                                          : std::array<std::array<double, CoordinateCount>, CoordinateCount>{};
        for (std::size_t c = 0; c < CoordinateCount; ++c) {
            if (!search.Free(c))
                continue;
            const bool ownY0 = search.Floor() && c == Y0M, ownA0 = search.FloorA0() && c == LogA0M;
            if (ownY0 || ownA0) {
                // y0/M's or a0/M's own profile, where the coordinate is y0/M or log a0/M itself;
                // the range of the points visited within the drop widens it below.
                const ModelParameters at = search.Parameters(best);
                search.UseLevels();
                const Point own = search.In(at, best);
                const auto ownRidge = RidgeSlopes(search, own, top, moving);
                ProfileInterval& interval = result.intervals[static_cast<std::size_t>(ownY0 ? Quantity::y0M : Quantity::a0M)];
                interval.curve.clear();
                const Side low = ProfileSide(search, own, top, c, -1, ownRidge[c], interval.curve);
                const Side high = ProfileSide(search, own, top, c, +1, ownRidge[c], interval.curve);
                interval.curve.push_back({at, top});
                const auto key = [ownY0](const ModelParameters& p) { return ownY0 ? p.y0 : p.a0; };
                std::sort(interval.curve.begin(), interval.curve.end(),
                          [&key](const auto& a, const auto& b) { return key(a.parameters) < key(b.parameters); });
                interval.low = ownY0 ? low.end : std::exp(low.end);
                interval.high = ownY0 ? high.end : std::exp(high.end);
                interval.lowOpen = low.open;
                interval.highOpen = high.open;
                interval.computed = true;
                search.Anchor(best, at);
                continue;
            }
            // The lapse share's and the noise's profiles are drawn over no quantity of the model:
            // their points are not kept.
            const bool apart = c == LogLapse || c == LogNoise;
            ProfileInterval& interval = c == LogLapse ? result.lapseInterval
                : c == LogNoise                       ? result.noiseInterval
                                                      : result.intervals[static_cast<std::size_t>(CoordinateQuantity[c])];
            const auto reported = [&](const Point& x) {
                return c == LogLapse ? search.LapseShare(x)
                    : c == LogNoise  ? search.Noise(x)
                                     : QuantityOf(search.Parameters(x), CoordinateQuantity[c]);
            };
            interval.curve.clear();
            const Side low = ProfileSide(search, best, top, c, -1, ridge[c], interval.curve);
            const Side high = ProfileSide(search, best, top, c, +1, ridge[c], interval.curve);
            if (apart) {
                interval.curve.clear();
            } else {
                interval.curve.push_back({search.Parameters(best), top});
                const Quantity quantity = CoordinateQuantity[c];
                std::sort(interval.curve.begin(), interval.curve.end(), [quantity](const auto& a, const auto& b) {
                    return QuantityOf(a.parameters, quantity) < QuantityOf(b.parameters, quantity);
                });
            }
            // In the coordinate's own terms, then as what is reported.
            Point lowPoint = best, highPoint = best;
            lowPoint[c] = low.end;
            highPoint[c] = high.end;
            const double a = reported(lowPoint), b = reported(highPoint);
            interval.low = std::min(a, b);
            interval.high = std::max(a, b);
            // The clock's step about a tie bounds A: ends there are the data's, not the search's.
            interval.lowOpen = low.open && !(c == AShare && search.PinnedA());
            interval.highOpen = high.open && !(c == AShare && search.PinnedA());
            interval.computed = true;
        }
        if (search.Free(LogK0) && search.Free(LogA0M)) {
            const ModelParameters at = search.Parameters(best);
            search.UseOwnC0(true);
            const Point own = search.In(at, best);
            const auto ownRidge = search.Sharp() ? RidgeSlopes(search, own, top, moving)
                                                 : std::array<std::array<double, CoordinateCount>, CoordinateCount>{};
            ProfileInterval& interval = result.intervals[static_cast<std::size_t>(Quantity::c0M)];
            interval.curve.clear();
            const Side low = ProfileSide(search, own, top, LogK0, -1, ownRidge[LogK0], interval.curve);
            const Side high = ProfileSide(search, own, top, LogK0, +1, ownRidge[LogK0], interval.curve);
            search.UseOwnC0(false);
            interval.curve.push_back({at, top});
            std::sort(interval.curve.begin(), interval.curve.end(),
                      [](const auto& a, const auto& b) { return a.parameters.c0 < b.parameters.c0; });
            interval.low = std::exp(low.end);
            interval.high = std::exp(high.end);
            interval.lowOpen = low.open;
            interval.highOpen = high.open;
            ownC0 = true;
        }
        const double before = top;
        for (const Visit& v : search.Visits())
            if (v.logLikelihood > top + 1e-6 && search.WithinK0Range(v.parameters)) {
                top = v.logLikelihood;
                best = search.At(v);
                search.Anchor(best, v.parameters); // so that best's parameters are the visit's
            }
        gained = top - before;
        if (top <= before + 0.1 * IntervalDrop)
            break;
        Point x = best;
        const double ll = search.Maximise(x, moving, budget, true);
        if (ll > top) {
            top = ll;
            best = x;
        }
        gained = top - before;
    }
    if (gained > RepeatTolerance)
        result.repeated = false;
    return ownC0;
}

void WidenToVisits(const Search& search, const Point& best, bool profiles, bool ownC0, LikelihoodEstimate& result)
{
    const double top = result.logLikelihood;
    result.lapseShare = search.LapseShare(best);
    result.noise = search.Noise(best);
    const auto widen = [](ProfileInterval& interval, double at) {
        interval.low = std::min(interval.low, at);
        interval.high = std::max(interval.high, at);
    };
    for (std::size_t c = 0; c < CoordinateQuantity.size(); ++c) {
        ProfileInterval& interval = result.intervals[static_cast<std::size_t>(CoordinateQuantity[c])];
        if (!interval.computed)
            continue;
        widen(interval, QuantityOf(result.estimate, CoordinateQuantity[c]));
        for (const Visit& v : search.Visits())
            if (v.logLikelihood >= top - IntervalDrop)
                widen(interval, QuantityOf(v.parameters, CoordinateQuantity[c]));
    }
    for (auto [interval, at, c] : {std::tuple{&result.lapseInterval, result.lapseShare, LogLapse},
                                   std::tuple{&result.noiseInterval, result.noise, LogNoise}})
        if (interval->computed) {
            widen(*interval, at);
            for (const Visit& v : search.Visits())
                if (v.logLikelihood >= top - IntervalDrop)
                    widen(*interval, std::exp(v.x[c]));
        }
    if (profiles) {
        // Quantities made of several coordinates: their range over every point visited within
        // the threshold, which the profiles above explored to its edges.
        std::vector<Quantity> composite = {Quantity::c0M, Quantity::ratio, Quantity::c1};
        if (search.Floor())
            composite.push_back(Quantity::y0M);
        if (search.FloorA0())
            composite.push_back(Quantity::a0M);
        for (const Quantity q : composite) {
            ProfileInterval& interval = result.intervals[static_cast<std::size_t>(q)];
            const double at = QuantityOf(result.estimate, q);
            // Own profiles' ends stand; the others start from the estimate.
            if (q == Quantity::y0M || q == Quantity::a0M || (q == Quantity::c0M && ownC0))
                widen(interval, at);
            else
                interval.low = interval.high = at;
            for (const Visit& v : search.Visits())
                if (v.logLikelihood >= top - IntervalDrop)
                    widen(interval, QuantityOf(v.parameters, q));
            // Open where a coordinate it rests on reached its search bound within the threshold.
            interval.computed = true;
        }
        for (const Quantity q : composite) {
            ProfileInterval& interval = result.intervals[static_cast<std::size_t>(q)];
            if (q == Quantity::y0M || q == Quantity::a0M)
                continue;
            const auto& k0 = result.intervals[static_cast<std::size_t>(Quantity::k0)];
            const auto& a0 = result.intervals[static_cast<std::size_t>(Quantity::a0M)];
            const auto& A = result.intervals[static_cast<std::size_t>(Quantity::A)];
            const auto& k1 = result.intervals[static_cast<std::size_t>(Quantity::k1)];
            if (q == Quantity::c0M) {
                interval.lowOpen = (ownC0 && interval.lowOpen) || k0.lowOpen || a0.lowOpen;
                interval.highOpen = (ownC0 && interval.highOpen) || k0.highOpen || a0.highOpen;
            } else if (q == Quantity::ratio) {
                interval.lowOpen = A.highOpen;
                interval.highOpen = A.lowOpen;
                RatioFromS(result);
            } else {
                interval.lowOpen = A.highOpen || k1.lowOpen;
                interval.highOpen = A.lowOpen || k1.highOpen;
            }
        }
    }}

} // namespace torvale::fit::detail
