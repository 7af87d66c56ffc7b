#include "Likelihood.h"
#include "GridMoves.h"
#include "LevelCloud.h"
#include "LevelPoints.h"
#include "TieTolerance.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace torvale::fit {
namespace {

using detail::Cloud;
using detail::MoveUnobserved;
using detail::Negligible;
using detail::Points;

constexpr double Impossible = -std::numeric_limits<double>::infinity();
// Where the chance that a reaction was a lapse is below this share of its likelihood, the level
// is moved as the time says; the other branch would change later terms by about as little.
constexpr double LapseBranch = 1e-3;
constexpr int CachedGrids = 4;

double NormalCdf(double z)
{
    return 0.5 * std::erfc(-z / std::sqrt(2.0));
}

double NormalDensity(double z)
{
    return std::exp(-0.5 * z * z) / std::sqrt(2 * std::numbers::pi);
}

// The timing error as the grid sees a move of the level (in units of M): the nodes' tent
// (triangular on [-h, h]) plus the Gaussian noise s, observed within a band of half-width w > 0
// (the clock's rounding, at least half a cell).
class TimingError {
public:
    TimingError(double h, double s, double w) : h_(h), s_(s < 1e-3 * h ? 0.0 : s), w_(w)
    {
        // A tent far narrower than the noise: a Gaussian of the two variances together.
        gaussian_ = s_ > 20 * h_;
        spread_ = std::sqrt(s_ * s_ + h_ * h_ / 6);
    }

    // How far from the move the time implies a node's move can lie and still explain it.
    double Reach() const { return w_ + (gaussian_ ? 8 * spread_ : h_ + 8 * s_); }

    // The probability per unit level that a node's move of d is observed within the band.
    double Kernel(double d) const { return (Cdf(w_ - d) - Cdf(-w_ - d)) / (2 * w_); }

    // The same for a move of exactly d, with no node's tent (a reaction free of pauses).
    double Exact(double d) const
    {
        if (s_ == 0)
            return std::fabs(d) <= w_ ? 1 / (2 * w_) : 0.0;
        return (NormalCdf((w_ - d) / s_) - NormalCdf((-w_ - d) / s_)) / (2 * w_);
    }

private:
    // The error's distribution function: a second difference of the integrated ramp, which the
    // noise turns into E[max(z + e, 0)^2] / 2.
    double Cdf(double z) const
    {
        if (gaussian_)
            return NormalCdf(z / spread_);
        const auto ramp2 = [this](double x) {
            if (s_ == 0)
                return x > 0 ? x * x / 2 : 0.0;
            return ((x * x + s_ * s_) * NormalCdf(x / s_) + x * s_ * NormalDensity(x / s_)) / 2;
        };
        return (ramp2(z + h_) - 2 * ramp2(z) + ramp2(z - h_)) / (h_ * h_);
    }

    double h_, s_, w_;
    bool gaussian_ = false;
    double spread_ = 0;
};

// A reaction's terms: the move its time implies, the mass the level's carrier found for it, and
// from that its likelihood under the model and as a lapse.
struct Term {
    double move, mass, model, lapse;
};

// The log-likelihood of the series with the level carried by `level` (Points or Cloud), which
// read(rt) consults for each time's Term.
template <class Carrier, class Read>
double CarriedLogLikelihood(const std::vector<std::vector<double>>& series, const std::vector<Gap>& gaps, double start,
                            double share, Carrier& level, Read&& read)
{
    double total = 0;
    for (std::size_t s = 0; s < series.size(); ++s) {
        const Gap gap = gaps.empty() ? Gap{} : gaps[s];
        if (!gap.follows || level.Empty())
            level.Start(start);
        for (std::size_t trial = 0; trial < gap.trials; ++trial)
            if (!level.MoveUnobserved())
                return Impossible;
        for (const double rt : series[s]) {
            const Term term = read(rt);
            const double likelihood = (1 - share) * term.model + term.lapse;
            if (!(likelihood > 0))
                return Impossible;
            total += std::log(likelihood);
            // Where the reaction may well have been a lapse, the level moved on unobserved.
            const double lapsed = term.lapse / likelihood;
            const bool branch = !(term.mass > 0) || lapsed >= LapseBranch;
            const double observed = term.mass > 0 ? (branch ? 1 - lapsed : 1.0) / term.mass : 0.0;
            if (!level.Observe(term.move, observed, branch ? (term.mass > 0 ? lapsed : 1.0) : 0.0))
                return Impossible;
        }
    }
    return total;
}

} // namespace

RowCache::RowCache() = default;
RowCache::~RowCache() = default;
RowCache::RowCache(RowCache&&) noexcept = default;
RowCache& RowCache::operator=(RowCache&&) noexcept = default;

ReactionRows* RowCache::Find(const RowKey& key)
{
    const auto found = std::find_if(rows_.begin(), rows_.end(), [&key](const auto& r) { return r->Key() == key; });
    if (found != rows_.end()) {
        std::rotate(found, found + 1, rows_.end());
        return rows_.back().get();
    }
    auto made = ReactionRows::Make(key);
    if (!made)
        return nullptr;
    ++built_;
    if (rows_.size() >= CachedGrids)
        rows_.erase(rows_.begin());
    rows_.push_back(std::make_unique<ReactionRows>(std::move(*made)));
    return rows_.back().get();
}

double LogLikelihood(const std::vector<std::vector<double>>& series, const ModelParameters& p,
                     const LikelihoodSettings& settings, RowCache* cache, const std::vector<Gap>& gaps)
{
    if (!gaps.empty() && gaps.size() != series.size())
        return Impossible;
    if (!(p.A > 0 && p.a1 > 0 && p.a0 > 0 && p.c1 > 0 && p.c0 > 0 && p.M > 0 && p.y0 >= 0 && p.y0 <= p.M
          && std::isfinite(p.A * p.a1) && std::isfinite(p.c1 * p.M) && std::isfinite(p.c0 / p.a0)
          && std::isfinite(p.a0 / p.M) && settings.noise >= 0 && settings.resolution >= 0
          && settings.lapseShare >= 0 && settings.lapseShare < 1))
        return Impossible;
    const double k1 = p.c1 * p.M / p.a1;
    const RowKey key{k1, p.c0 / p.a0, p.a1 * p.A / p.M, settings.cells > 0 ? settings.cells : settings.cellsTimes * ReactionRows::CellsFor(k1)};
    RowCache own;
    ReactionRows* rows = (cache ? cache : &own)->Find(key);
    if (!rows)
        return Impossible;
    const int N = rows->Nodes();
    const int K = rows->Steps();
    const double h = rows->Step();

    double slowest = 0;
    for (const auto& times : series)
        for (const double rt : times)
            slowest = std::max(slowest, rt);
    const double share = settings.lapseShare;
    const double lapse = share / (settings.span > 0 ? settings.span : 2 * slowest); // the lapses' density
    const double S = p.A + p.a1 / p.a0 * p.A;
    const double perLevel = p.a0 / p.M; // a level's density to a time's
    if (settings.noise == 0) {
        const double tie = TieTolerance * p.A;
        const double start = p.y0 / p.M;
        if (settings.resolution == 0) {
            Points points(*rows);
            return CarriedLogLikelihood(series, gaps, start, share, points, [&](double rt) {
                const double move = perLevel * (S - rt);
                // A reaction free of pauses has a probability, not a density, and only a time at
                // A can be one: a band would let one fast time pull A onto itself.
                const bool tied = std::fabs(rt - p.A) <= tie;
                const double mass = points.Density(move, tied);
                // A tie's lapse term is the lapses' density over the tie's width, so that no
                // unit of the times changes the likelihood but by the densities' Jacobian.
                return Term{move, mass, tied ? mass : perLevel * mass, tied ? lapse * 2 * tie : lapse};
            });
        }
        // Rounded, a reaction free of pauses is one at A within the clock's step, its end too.
        Cloud cloud(*rows, perLevel * settings.resolution / 2);
        return CarriedLogLikelihood(series, gaps, start, share, cloud, [&](double rt) {
            const double move = perLevel * (S - rt);
            // A time at the step's end, A within a rounding error of it, is still one.
            const double mass = cloud.Density(move, std::fabs(rt - p.A) <= settings.resolution / 2 * (1 + 1e-9));
            return Term{move, mass, perLevel * mass, lapse};
        });
    }
    // Times with noise but no clock's rounding are taken as observed within a sixteenth of a
    // cell, finer than the grid tells apart, so that one kernel serves them too.
    const TimingError error(h, perLevel * settings.noise, std::max(perLevel * settings.resolution / 2, h / 16));
    const double reach = error.Reach();

    std::vector<double> alpha(N), next(N), moved(N), kernel;
    int lo = 0, hi = -1; // the nodes alpha holds mass at
    const auto moveUnobserved = [&] { return MoveUnobserved(*rows, alpha, lo, hi, moved); };
    // Takes up next as alpha, without the negligible nodes; false where nothing is left.
    const auto advance = [&] {
        std::swap(alpha, next);
        lo = N;
        hi = -1;
        for (int y = 0; y < N; ++y) {
            if (alpha[y] < Negligible) {
                alpha[y] = 0;
                continue;
            }
            lo = std::min(lo, y);
            hi = y;
        }
        return hi >= 0;
    };
    double total = 0;
    for (std::size_t s = 0; s < series.size(); ++s) {
        const Gap gap = gaps.empty() ? Gap{} : gaps[s];
        if (!gap.follows || hi < 0) {
            // The start level, shared between its two nodes.
            std::fill(alpha.begin(), alpha.end(), 0.0);
            const double start = p.y0 / p.M / h;
            lo = std::min(static_cast<int>(start), N - 1);
            hi = lo;
            if (lo < N - 1) {
                alpha[lo] = lo + 1 - start;
                alpha[++hi] = start - lo;
            } else {
                alpha[lo] = 1;
            }
        }
        for (std::size_t trial = 0; trial < gap.trials; ++trial) {
            const double mass = moveUnobserved();
            if (!(mass > 0))
                return Impossible;
            for (int y = 0; y < N; ++y)
                next[y] = moved[y] / mass;
            if (!advance())
                return Impossible;
        }
        const auto& times = series[s];
        for (const double rt : times) {
            // The move the time implies, and the offsets of end nodes that may explain it.
            const double move = perLevel * (S - rt);
            const int first = static_cast<int>(std::clamp<double>(std::ceil((move - reach) / h), -N - 1, N + 1));
            const int last = static_cast<int>(std::clamp<double>(std::floor((move + reach) / h), -N - 1, N + 1));
            kernel.clear();
            for (int k = first; k <= last; ++k)
                kernel.push_back(error.Kernel(k * h - move));
            const double freeWeight = error.Exact(K * h - move);
            std::fill(next.begin(), next.end(), 0.0);
            for (int x = lo; x <= hi; ++x) {
                const double a = alpha[x];
                if (a == 0)
                    continue;
                if (!kernel.empty()) {
                    const double* row = rows->Paused(x);
                    const int yLo = std::max(0, x + first), yHi = std::min(rows->Ends(x) - 1, x + last);
                    const double* g = kernel.data() + (yLo - x - first);
                    for (int y = yLo; y <= yHi; ++y)
                        next[y] += a * row[y] * g[y - yLo];
                }
                if (freeWeight > 0 && x + K < N)
                    next[x + K] += a * rows->PauseFree(x) * freeWeight;
            }
            double mass = 0;
            for (const double v : next)
                mass += v;
            const double likelihood = (1 - share) * perLevel * mass + lapse;
            if (!(likelihood > 0))
                return Impossible;
            total += std::log(likelihood);
            // Where the reaction may well have been a lapse, the level moved on unobserved.
            const double lapsed = lapse / likelihood;
            if (mass > 0 && lapsed < LapseBranch) {
                for (double& v : next)
                    v /= mass;
            } else {
                const double movedMass = moveUnobserved();
                const double observed = mass > 0 ? (1 - lapsed) / mass : 0.0;
                const double unobserved = (mass > 0 ? lapsed : 1.0) / movedMass;
                for (int y = 0; y < N; ++y)
                    next[y] = next[y] * observed + moved[y] * unobserved;
            }
            if (!advance())
                return Impossible;
        }
    }
    return total;
}

} // namespace torvale::fit
