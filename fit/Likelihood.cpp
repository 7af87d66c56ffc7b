#include "Likelihood.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace torvale::fit {
namespace {

constexpr double Impossible = -std::numeric_limits<double>::infinity();
// Where the chance that a reaction was a lapse is below this share of its likelihood, the level
// is moved as the time says; the other branch would change later terms by about as little.
constexpr double LapseBranch = 1e-3;
// A node's weight below this share of the filter's mass is dropped.
constexpr double Negligible = 1e-13;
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
    const RowKey key{k1, p.c0 / p.a0, p.a1 * p.A / p.M, settings.cells > 0 ? settings.cells : ReactionRows::CellsFor(k1)};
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
    // Exact times are taken as observed within a sixteenth of a cell, finer than the grid tells
    // apart, so that one kernel serves them too (half a cell already pulled k1 down).
    const TimingError error(h, perLevel * settings.noise, std::max(perLevel * settings.resolution / 2, h / 16));
    const bool exact = settings.resolution == 0 && settings.noise == 0;
    const double tie = TieTolerance * p.A;
    const double reach = error.Reach();

    // Exact times fix the level's path: from a known level, the time says where the reaction
    // ended. So the level is carried as a point while it is known, and the grid holds only what
    // a lapse or a trial without a time left uncertain. Carried on the grid instead, a known
    // level is shared between nodes and blurs with every reaction (by about a sixth of a cell's
    // square in variance), which smooths away what the times tell.
    double pointMass = 0, point = 0; // in units of M
    std::vector<double> alpha(N), next(N), moved(N), kernel;
    int lo = 0, hi = -1; // the nodes alpha holds mass at
    // The point's two nodes: the lower one, and the weights of both.
    struct Nodes {
        int below;
        double lower, upper;
    };
    const auto nodesOf = [N, h](double level) {
        const double at = std::max(0.0, level / h);
        const int below = std::min(static_cast<int>(at), N - 1);
        if (below == N - 1)
            return Nodes{below, 1.0, 0.0};
        return Nodes{below, below + 1 - at, at - below};
    };
    // The point's mass shared between its nodes, on the grid.
    const auto pointToGrid = [&] {
        if (pointMass == 0)
            return;
        const Nodes n = nodesOf(point);
        alpha[n.below] += pointMass * n.lower;
        lo = std::min(lo, n.below);
        hi = std::max(hi, n.below);
        if (n.upper > 0) {
            alpha[n.below + 1] += pointMass * n.upper;
            hi = std::max(hi, n.below + 1);
        }
        pointMass = 0;
    };
    // The density per unit level (a probability, where tied) that a reaction from the point
    // ends after the move: each of its two nodes read along its own diagonal, end between nodes
    // read linearly. Where both start and end are read the same way, the pause-free edge at
    // a climb of a whole reaction stays sharp.
    const auto pointDensity = [&](double move, bool tied) {
        if (!(point >= 0 && point <= 1 && point + move >= 0 && point + move <= 1))
            return 0.0;
        const Nodes n = nodesOf(point);
        double density = 0;
        for (int x = n.below; x <= n.below + 1 && x < N; ++x) {
            const double w = x == n.below ? n.lower : n.upper;
            if (w == 0)
                continue;
            if (tied) {
                if (x + K < N)
                    density += w * rows->PauseFree(x);
                continue;
            }
            const double end = x + move / h;
            const int y = static_cast<int>(std::floor(end));
            const double above = end - y;
            const double* row = rows->Paused(x);
            const int last = std::min(rows->Ends(x) - 1, x + K);
            double read = 0;
            if (y >= 0 && y <= last)
                read += (1 - above) * row[y];
            if (y + 1 >= 0 && y + 1 <= last)
                read += above * row[y + 1];
            density += w * read / h;
        }
        return density;
    };
    // The level moved over one reaction whose time is not observed, into moved; its mass.
    const auto moveUnobserved = [&] {
        pointToGrid();
        std::fill(moved.begin(), moved.end(), 0.0);
        for (int x = lo; x <= hi; ++x) {
            const double a = alpha[x];
            if (a == 0)
                continue;
            const double* row = rows->Paused(x);
            const int yHi = std::min(rows->Ends(x) - 1, x + K);
            for (int y = 0; y <= yHi; ++y)
                moved[y] += a * row[y];
            if (x + K < N)
                moved[x + K] += a * rows->PauseFree(x);
        }
        double mass = 0;
        for (const double v : moved)
            mass += v;
        return mass;
    };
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
        return hi >= 0 || pointMass > 0;
    };
    double total = 0;
    for (std::size_t s = 0; s < series.size(); ++s) {
        const Gap gap = gaps.empty() ? Gap{} : gaps[s];
        if (!gap.follows || (hi < 0 && pointMass == 0)) {
            std::fill(alpha.begin(), alpha.end(), 0.0);
            lo = N;
            hi = -1;
            point = p.y0 / p.M;
            pointMass = 1;
            // Where times are not exact the start level too is shared between its two nodes.
            if (!exact)
                pointToGrid();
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
            const bool tied = exact && std::fabs(rt - p.A) <= tie;
            kernel.clear();
            if (!tied)
                for (int k = first; k <= last; ++k)
                    kernel.push_back(error.Kernel(k * h - move));
            // Among exact times a reaction free of pauses has a probability, not a density, and
            // only a time at A can be one: a band would let one fast time pull A onto itself.
            const double freeWeight = tied ? 1.0 : exact ? 0.0 : error.Exact(K * h - move);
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
            const double pointAfter = pointMass > 0 ? pointMass * pointDensity(move, tied) : 0.0;
            double mass = pointAfter;
            for (const double v : next)
                mass += v;
            const double model = tied ? mass : perLevel * mass;
            // A tie's model term is a probability: a lapse's is its density over the tie's width,
            // a density alone would make the likelihood depend on the unit of the times.
            const double lapseHere = tied ? lapse * 2 * tie : lapse;
            const double likelihood = (1 - share) * model + lapseHere;
            if (!(likelihood > 0))
                return Impossible;
            total += std::log(likelihood);
            // Where the reaction may well have been a lapse, the level moved on unobserved.
            const double lapsed = lapseHere / likelihood;
            if (mass > 0 && lapsed < LapseBranch) {
                for (double& v : next)
                    v /= mass;
                pointMass = pointAfter / mass;
            } else {
                const double movedMass = moveUnobserved();
                const double observed = mass > 0 ? (1 - lapsed) / mass : 0.0;
                const double unobserved = (mass > 0 ? lapsed : 1.0) / movedMass;
                for (int y = 0; y < N; ++y)
                    next[y] = next[y] * observed + moved[y] * unobserved;
                pointMass = pointAfter * observed;
            }
            point += move;
            if (pointMass < Negligible)
                pointMass = 0;
            if (!advance())
                return Impossible;
        }
    }
    return total;
}

std::size_t StrayAllowance(std::size_t reactions)
{
    return std::max<std::size_t>(2, reactions / 20);
}

bool TiesByChance(const std::vector<double>& sorted, std::size_t first, std::size_t last, double resolution)
{
    if (resolution <= 0)
        return false;
    if (last - first < 3)
        return true;
    // The values a tie at A may be found at: those of the fastest times, up to the guesses
    // allowed below A.
    const double values = std::round((sorted[std::min(StrayAllowance(sorted.size()), sorted.size() - 1)] - sorted.front()) / resolution) + 1;
    const double value = sorted[first];
    // How many chance puts at one value, from the nearest other times: the values out to the
    // eighth of them on either side. A few neighbouring values alone, often empty where times are
    // sparse, made any three alike look like more than chance.
    constexpr std::size_t Neighbours = 8;
    std::size_t below = first, above = last, taken = 0;
    double reach = resolution;
    while (taken < Neighbours && (below > 0 || above < sorted.size())) {
        const double down = below > 0 ? value - sorted[below - 1] : std::numeric_limits<double>::infinity();
        const double up = above < sorted.size() ? sorted[above] - value : std::numeric_limits<double>::infinity();
        reach = std::max(reach, std::min(down, up));
        if (down <= up)
            --below;
        else
            ++above;
        ++taken;
    }
    // Every time as far as the last one taken counts, also those tying with it.
    const auto low = std::lower_bound(sorted.begin(), sorted.end(), value - reach - resolution / 2);
    const auto high = std::upper_bound(sorted.begin(), sorted.end(), value + reach + resolution / 2);
    const auto near = static_cast<double>(high - low) - static_cast<double>(last - first);
    // At the edge of the times (the fastest, or past it only guesses far off) one side is empty:
    // the others are spread over the values of one side.
    const double sides = (low != sorted.begin() + static_cast<std::ptrdiff_t>(first)) +
                         (high != sorted.begin() + static_cast<std::ptrdiff_t>(last));
    const double expected = near / (std::max(1.0, sides) * std::round(reach / resolution));
    // P(N >= count) for N ~ Poisson(expected).
    const auto count = static_cast<int>(last - first);
    double term = std::exp(-expected), sum = 0;
    for (int k = 0; k < count; ++k) {
        sum += term;
        term *= expected / (k + 1);
    }
    return 1 - sum >= 1e-2 / values;
}

std::vector<double> SortedTimes(const std::vector<std::vector<double>>& series)
{
    std::vector<double> sorted;
    for (const auto& s : series)
        sorted.insert(sorted.end(), s.begin(), s.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

std::optional<double> TiedTime(const std::vector<double>& sorted, double resolution)
{
    if (sorted.empty())
        return std::nullopt;
    const double tie = std::max(resolution / 2, TieTolerance * sorted.front());
    for (std::size_t i = 0; i <= StrayAllowance(sorted.size()) && i < sorted.size();) {
        std::size_t j = i + 1;
        while (j < sorted.size() && sorted[j] - sorted[i] <= tie)
            ++j;
        if (j - i >= 2 && !TiesByChance(sorted, i, j, resolution))
            return sorted[i];
        i = j;
    }
    return std::nullopt;
}

double Resolution(const std::vector<std::vector<double>>& series)
{
    // The coarsest of 5, 2 and 1 times a power of ten that every time is a whole multiple of.
    for (int e = 3; e >= -9; --e) {
        for (const double step : {5.0, 2.0, 1.0}) {
            const double unit = step * std::pow(10.0, e);
            bool all = true;
            for (const auto& times : series) {
                for (const double rt : times) {
                    // Beyond a billion units a double cannot tell a whole number of them apart.
                    const double q = rt / unit;
                    if (!(std::fabs(q) < 1e9) || std::fabs(q - std::round(q)) > 1e-6) {
                        all = false;
                        break;
                    }
                }
                if (!all)
                    break;
            }
            if (all)
                return unit;
        }
    }
    return 0;
}

} // namespace torvale::fit
