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
// A point of exact times' level at least this share of the mass keeps its level when many are
// merged: the level as the times put it, not what lapses left.
constexpr double HeavyPoint = 1e-2;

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

// The level moved over one reaction whose time is not observed: the mass alpha holds on the
// nodes [lo, hi], into moved. Returns the mass moved.
double MoveUnobserved(ReactionRows& rows, const std::vector<double>& alpha, int lo, int hi, std::vector<double>& moved)
{
    const int N = rows.Nodes(), K = rows.Steps();
    std::fill(moved.begin(), moved.end(), 0.0);
    for (int x = lo; x <= hi; ++x) {
        const double a = alpha[static_cast<std::size_t>(x)];
        if (a == 0)
            continue;
        const double* row = rows.Paused(x);
        const int yHi = std::min(rows.Ends(x) - 1, x + K);
        for (int y = 0; y <= yHi; ++y)
            moved[static_cast<std::size_t>(y)] += a * row[y];
        if (x + K < N)
            moved[static_cast<std::size_t>(x + K)] += a * rows.PauseFree(x);
    }
    double mass = 0;
    for (const double v : moved)
        mass += v;
    return mass;
}

// The paused mass at the end nodes [0, last] of a reaction from one start, read as a density
// (times the cell) at a node. A node's mass is its tent's average of the density, h f + h^3 f''/12,
// so a twelfth of its second difference comes off; without this the error of the likelihood of
// exact times was first order in the cell, tens at large k1. The nodes at the ends of the range
// the mass can reach (level 0, and the climb of a whole reaction, `edge`, which no paused reaction
// passes) hold half a tent: twice their mass. The second difference takes the masses as they are,
// half tents too, which the likelihood's convergence over finer grids favoured.
struct EndRow {
    const double* mass;
    int last;
    int edge;

    double Density(int i) const
    {
        if (i < 0 || i > last)
            return 0.0;
        if (i == 0 || i == edge)
            return 2 * mass[i];
        const double above = i < last ? mass[i + 1] : 0.0;
        return std::max(mass[i] - (above - 2 * mass[i] + mass[i - 1]) / 12, 0.0);
    }
};

// Where the times are exact they fix the level's path: from a known level a time says where the
// reaction ended. So the level is carried as weighted points, each moved exactly by every time:
// one from y0, and where a lapse or a trial without a time left the level uncertain, one at each
// node the unobserved move reached. Shared between nodes on a grid instead, a known level blurs
// with every reaction (by about a sixth of a cell's square in variance), which smooths away what
// the times tell.
class Points {
public:
    explicit Points(ReactionRows& rows) : rows_(rows), alpha_(static_cast<std::size_t>(rows.Nodes())),
                                             moved_(static_cast<std::size_t>(rows.Nodes())) {}

    void Start(double level)
    {
        points_.assign(1, {level, 1.0});
    }

    bool Empty() const { return points_.empty(); }

    // The density per unit level (a probability, where tied) that a reaction ends after the move,
    // each point's weighted; weights[i] takes point i's share.
    double Density(double move, bool tied, std::vector<double>& weights)
    {
        weights.resize(points_.size());
        double mass = 0;
        for (std::size_t i = 0; i < points_.size(); ++i)
            mass += weights[i] = points_[i].weight * PointDensity(points_[i].level, move, tied);
        return mass;
    }

    // After a reaction: the points moved by it, weighed by what it said (weights, shared out
    // as observed), and what the unobserved move of the points before it left, as unobserved
    // (its share). False where nothing is left.
    bool Observe(double move, const std::vector<double>& weights, double observed, double unobserved)
    {
        const double movedMass = unobserved > 0 ? MovedOnGrid() : 0.0; // from the points before it
        std::size_t kept = 0;
        for (std::size_t i = 0; i < points_.size(); ++i) {
            const double w = weights[i] * observed;
            if (w >= Negligible)
                points_[kept++] = {points_[i].level + move, w};
        }
        points_.resize(kept);
        if (movedMass > 0)
            for (std::size_t y = 0; y < moved_.size(); ++y)
                if (const double w = moved_[y] / movedMass * unobserved; w >= Negligible)
                    points_.push_back({static_cast<double>(y) * rows_.Step(), w});
        // Lapses one after another would add a node's worth of points each: past a quarter of
        // the nodes, the light ones (what lapses left) are shared between their nodes and go on
        // from there, while the heavy ones keep their levels exactly.
        if (points_.size() > alpha_.size() / 4) {
            const auto light = [](const Point& point) { return point.weight < HeavyPoint; };
            const auto split = std::stable_partition(points_.begin(), points_.end(), [&](const Point& point) { return !light(point); });
            const std::vector<Point> spread(split, points_.end());
            points_.erase(split, points_.end());
            Spread(spread);
            for (std::size_t y = 0; y < alpha_.size(); ++y)
                if (alpha_[y] >= Negligible)
                    points_.push_back({static_cast<double>(y) * rows_.Step(), alpha_[y]});
        }
        return Normalise();
    }

    // A trial without a time: the level moved unobserved.
    bool MoveUnobserved()
    {
        const double mass = MovedOnGrid();
        points_.clear();
        if (!(mass > 0))
            return false;
        for (std::size_t y = 0; y < moved_.size(); ++y)
            if (const double w = moved_[y] / mass; w >= Negligible)
                points_.push_back({static_cast<double>(y) * rows_.Step(), w});
        return Normalise();
    }

private:
    struct Point {
        double level; // in units of M
        double weight;
    };

    // The points shared between their nodes, into alpha_; the nodes [lo, hi] that hold mass.
    std::pair<int, int> Spread(const std::vector<Point>& points)
    {
        std::fill(alpha_.begin(), alpha_.end(), 0.0);
        const int N = rows_.Nodes();
        int lo = N, hi = -1;
        for (const Point& point : points) {
            const double at = std::clamp(point.level / rows_.Step(), 0.0, static_cast<double>(N - 1));
            const int below = std::min(static_cast<int>(at), N - 1);
            const double up = below < N - 1 ? at - below : 0.0;
            alpha_[static_cast<std::size_t>(below)] += point.weight * (1 - up);
            if (up > 0)
                alpha_[static_cast<std::size_t>(below + 1)] += point.weight * up;
            lo = std::min(lo, below);
            hi = std::max(hi, below + (up > 0));
        }
        return {lo, hi};
    }

    // The points moved over one reaction whose time is not observed, into moved_; its mass.
    double MovedOnGrid()
    {
        const auto [lo, hi] = Spread(points_);
        return hi >= 0 ? fit::MoveUnobserved(rows_, alpha_, lo, hi, moved_) : 0.0;
    }

    bool Normalise()
    {
        double total = 0;
        for (const Point& point : points_)
            total += point.weight;
        if (!(total > 0)) {
            points_.clear();
            return false;
        }
        for (Point& point : points_)
            point.weight /= total;
        return true;
    }

    // From one point: each of its two nodes read along its own diagonal, the end between nodes
    // read linearly. Where start and end are read alike, the pause-free edge at a climb of a whole
    // reaction stays sharp.
    double PointDensity(double level, double move, bool tied)
    {
        const int N = rows_.Nodes(), K = rows_.Steps();
        const double h = rows_.Step();
        if (!(level >= 0 && level <= 1 && level + move >= 0 && level + move <= 1))
            return 0.0;
        const double at = level / h;
        const int below = std::min(static_cast<int>(at), N - 1);
        const double up = below < N - 1 ? at - below : 0.0;
        double density = 0;
        for (int x = below; x <= below + 1 && x < N; ++x) {
            const double w = x == below ? 1 - up : up;
            if (w == 0)
                continue;
            if (tied) {
                if (x + K < N)
                    density += w * rows_.PauseFree(x);
                continue;
            }
            const double end = x + move / h;
            const int y = static_cast<int>(std::floor(end));
            const double above = end - y;
            const EndRow row{rows_.Paused(x), std::min(rows_.Ends(x) - 1, x + K), x + K};
            density += w * ((1 - above) * row.Density(y) + above * row.Density(y + 1)) / h;
        }
        return density;
    }

    ReactionRows& rows_;
    std::vector<Point> points_;
    std::vector<double> alpha_, moved_;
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
    if (settings.resolution == 0 && settings.noise == 0) {
        const double tie = TieTolerance * p.A;
        Points points(*rows);
        std::vector<double> weights;
        double total = 0;
        for (std::size_t s = 0; s < series.size(); ++s) {
            const Gap gap = gaps.empty() ? Gap{} : gaps[s];
            if (!gap.follows || points.Empty())
                points.Start(p.y0 / p.M);
            for (std::size_t trial = 0; trial < gap.trials; ++trial)
                if (!points.MoveUnobserved())
                    return Impossible;
            for (const double rt : series[s]) {
                const double move = perLevel * (S - rt);
                // A reaction free of pauses has a probability, not a density, and only a time at
                // A can be one: a band would let one fast time pull A onto itself.
                const bool tied = std::fabs(rt - p.A) <= tie;
                const double mass = points.Density(move, tied, weights);
                const double model = tied ? mass : perLevel * mass;
                // A tie's lapse term is the lapses' density over the tie's width, so that no
                // unit of the times changes the likelihood but by the densities' Jacobian.
                const double lapseHere = tied ? lapse * 2 * tie : lapse;
                const double likelihood = (1 - share) * model + lapseHere;
                if (!(likelihood > 0))
                    return Impossible;
                total += std::log(likelihood);
                // Where the reaction may well have been a lapse, the level moved on unobserved.
                const double lapsed = lapseHere / likelihood;
                const bool branch = !(mass > 0) || lapsed >= LapseBranch;
                const double observed = mass > 0 ? (branch ? 1 - lapsed : 1.0) / mass : 0.0;
                if (!points.Observe(move, weights, observed, branch ? (mass > 0 ? lapsed : 1.0) : 0.0))
                    return Impossible;
            }
        }
        return total;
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

std::size_t StrayAllowance(std::size_t reactions)
{
    return std::max<std::size_t>(2, reactions / 20);
}

namespace {

// How many times chance puts on one value of the clock's step at sorted[first, last) (rounded
// times), from the value's nearest other times: the values out to the eighth of them on either
// side. A few neighbouring values alone, often empty where times are sparse, made any three
// alike look like more than chance.
double PerValue(const std::vector<double>& sorted, std::size_t first, std::size_t last, double resolution,
                std::size_t neighbours = 8)
{
    const double value = sorted[first];
    std::size_t below = first, above = last, taken = 0;
    double reach = resolution;
    while (taken < neighbours && (below > 0 || above < sorted.size())) {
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
    return near / (std::max(1.0, sides) * std::round(reach / resolution));
}

// How much more than chance (PerValue) a clock puts on each of the values it produces, read
// where the times are dense (two or more to a value over their forty nearest). A clock that
// skips values moves their times to the ones it keeps; one that favours values draws times to
// them; one that produces every value alike puts 1 on each. Each value's own count is a Poisson
// count about that, shrunk to the values' mean by its share of their spread (empirical Bayes),
// so that a few counts high by chance do not make a clock look irregular.
std::vector<double> ClockGathering(const std::vector<double>& sorted, double resolution)
{
    std::vector<double> ratios, noises;
    for (std::size_t i = 0; i < sorted.size();) {
        std::size_t j = i + 1;
        while (j < sorted.size() && sorted[j] - sorted[i] <= resolution / 2)
            ++j;
        if (PerValue(sorted, i, j, resolution, 40) >= 2) {
            // Only the values holding a time are seen, hence the factor 1 - e^-m.
            const double m = PerValue(sorted, i, j, resolution);
            ratios.push_back(static_cast<double>(j - i) * -std::expm1(-m) / m);
            noises.push_back(1 / m);
        }
        i = j;
    }
    if (ratios.empty())
        return ratios;
    const auto n = static_cast<double>(ratios.size());
    double mean = 0, spread = 0, noise = 0;
    for (const double r : ratios)
        mean += r / n;
    // Of a ratio: the Poisson spread of its count, m g / m², and that of its eight neighbours, g² / 8.
    for (double& v : noises)
        v = mean * v + mean * mean / 8;
    for (std::size_t v = 0; v < ratios.size(); ++v) {
        spread += (ratios[v] - mean) * (ratios[v] - mean) / n;
        noise += noises[v] / n;
    }
    spread = std::max(0.0, spread - noise);
    for (std::size_t v = 0; v < ratios.size(); ++v)
        ratios[v] = mean + spread / (spread + noises[v]) * (ratios[v] - mean);
    return ratios;
}

// P(N >= count) for N ~ Poisson(mean).
double PoissonTail(double mean, int count)
{
    double term = std::exp(-mean), sum = 0;
    for (int k = 0; k < count; ++k) {
        sum += term;
        term *= mean / (k + 1);
    }
    return std::max(0.0, 1 - sum);
}

// TiesByChance, with the clock's gathering (ClockGathering) read once.
bool ByChance(const std::vector<double>& sorted, std::size_t first, std::size_t last, double resolution,
              const std::vector<double>& gathering)
{
    if (resolution <= 0)
        return false;
    if (last - first < 3)
        return true;
    // The values a tie at A may be found at: those of the fastest times, up to the guesses
    // allowed below A.
    const double values = std::round((sorted[std::min(StrayAllowance(sorted.size()), sorted.size() - 1)] - sorted.front()) / resolution) + 1;
    const double m = PerValue(sorted, first, last, resolution);
    const auto count = static_cast<int>(last - first);
    // The value may gather as much as any value the clock produces.
    double chance = gathering.empty() ? PoissonTail(m, count) : 0.0;
    for (const double g : gathering)
        chance += PoissonTail(m * g, count) / static_cast<double>(gathering.size());
    return chance >= 1e-2 / values;
}

} // namespace

bool TiesByChance(const std::vector<double>& sorted, std::size_t first, std::size_t last, double resolution)
{
    return ByChance(sorted, first, last, resolution, resolution > 0 ? ClockGathering(sorted, resolution) : std::vector<double>{});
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
    std::optional<std::vector<double>> gathering;
    for (std::size_t i = 0; i <= StrayAllowance(sorted.size()) && i < sorted.size();) {
        std::size_t j = i + 1;
        while (j < sorted.size() && sorted[j] - sorted[i] <= tie)
            ++j;
        if (j - i >= 3 && resolution > 0 && !gathering)
            gathering = ClockGathering(sorted, resolution);
        if (j - i >= 2 && !ByChance(sorted, i, j, resolution, gathering ? *gathering : std::vector<double>{}))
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
