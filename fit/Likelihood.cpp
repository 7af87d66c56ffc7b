#include "Likelihood.h"
#include "VectorClones.h"

#include <algorithm>
#include <array>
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

// One start's share of an unobserved move: its mass, its row of paused ends [0, ends), and its
// pause-free mass at node freeAt (-1: none).
struct UnobservedStart {
    double a;
    const double* row;
    int ends;
    double free;
    int freeAt;
};

// moved[0, n) += each start's a row[0, n), the starts in turn: each end read and written once
// for all of them, summed in the same order as one start at a time.
TORVALE_VECTOR_CLONES
void AddScaled(int n, const UnobservedStart* starts, int count, double* __restrict moved)
{
    const double a0 = starts[0].a, a1 = count > 1 ? starts[1].a : 0.0, a2 = count > 2 ? starts[2].a : 0.0,
                 a3 = count > 3 ? starts[3].a : 0.0;
    const double* __restrict r0 = starts[0].row;
    const double* __restrict r1 = count > 1 ? starts[1].row : r0;
    const double* __restrict r2 = count > 2 ? starts[2].row : r0;
    const double* __restrict r3 = count > 3 ? starts[3].row : r0;
    switch (count) {
    case 4:
        for (int y = 0; y < n; ++y)
            moved[y] = (((moved[y] + a0 * r0[y]) + a1 * r1[y]) + a2 * r2[y]) + a3 * r3[y];
        break;
    case 3:
        for (int y = 0; y < n; ++y)
            moved[y] = ((moved[y] + a0 * r0[y]) + a1 * r1[y]) + a2 * r2[y];
        break;
    case 2:
        for (int y = 0; y < n; ++y)
            moved[y] = (moved[y] + a0 * r0[y]) + a1 * r1[y];
        break;
    default:
        for (int y = 0; y < n; ++y)
            moved[y] += a0 * r0[y];
    }
}

// The level moved over one reaction whose time is not observed: the mass alpha holds on the
// nodes [lo, hi], into moved. Returns the mass moved. Starts are added four at a time (where
// what lapses leave is moved after nearly every reaction, one at a time cost a quarter of the
// filter), each end's sum in the order of the starts, a start's pause-free mass after its row.
double MoveUnobserved(ReactionRows& rows, const std::vector<double>& alpha, int lo, int hi, std::vector<double>& moved)
{
    const int N = rows.Nodes(), K = rows.Steps();
    std::fill(moved.begin(), moved.end(), 0.0);
    int top = -1; // the highest node reached
    std::array<UnobservedStart, 4> block{};
    int count = 0;
    const auto add = [&] {
        // Below every row's end and every pause-free node, all of them at once; above, end by end.
        int shared = block[0].freeAt >= 0 ? block[0].freeAt : block[0].ends;
        int last = -1;
        for (int j = 0; j < count; ++j) {
            shared = std::min(shared, block[j].ends);
            last = std::max({last, block[j].ends - 1, block[j].freeAt});
        }
        AddScaled(shared, block.data(), count, moved.data());
        for (int y = shared; y <= last; ++y) {
            double m = moved[static_cast<std::size_t>(y)];
            for (int j = 0; j < count; ++j) {
                if (y < block[j].ends)
                    m += block[j].a * block[j].row[y];
                if (y == block[j].freeAt)
                    m += block[j].a * block[j].free;
            }
            moved[static_cast<std::size_t>(y)] = m;
        }
        top = std::max(top, last);
        count = 0;
    };
    for (int x = lo; x <= hi; ++x) {
        const double a = alpha[static_cast<std::size_t>(x)];
        if (a == 0)
            continue;
        const int yHi = std::min(rows.Ends(x) - 1, x + K);
        const double* row = rows.Paused(x);
        block[static_cast<std::size_t>(count++)] = {a, row, yHi + 1, x + K < N ? rows.PauseFree(x) : 0.0, x + K < N ? x + K : -1};
        if (count == 4)
            add();
    }
    if (count > 0)
        add();
    double mass = 0;
    for (int y = 0; y <= top; ++y)
        mass += moved[static_cast<std::size_t>(y)];
    return mass;
}

// The paused ends of a reaction from one start, read as densities at the end nodes [0, last]
// (ReactionRows::Densities); `edge` is the climb of a whole reaction, which no paused reaction
// passes.
struct EndRow {
    const double* density;
    int last;
    int edge;

    double Density(int i) const { return i < 0 || i > last ? 0.0 : density[i]; }

    // The density read linearly between nodes, integrated over [a, b] (in nodes), from `floor`
    // (where level 0 lies along the start's diagonal) to the climb of a whole reaction.
    double Integral(double a, double b, double floor) const
    {
        a = std::max(a, floor);
        b = std::min(b, static_cast<double>(edge));
        double sum = 0;
        for (int i = static_cast<int>(std::floor(a)); i < b; ++i) {
            const double from = std::max(a, static_cast<double>(i)) - i, to = std::min(b, i + 1.0) - i;
            if (to > from) {
                const double low = Density(i), high = Density(i + 1);
                sum += (to - from) * (low + (high - low) * (from + to) / 2);
            }
        }
        return sum;
    }
};

// The paused ends of a reaction from start node x, read as densities.
EndRow EndsFrom(ReactionRows& rows, int x)
{
    return {rows.Densities(x), std::min(rows.Ends(x) - 1, x + rows.Steps()), x + rows.Steps()};
}

// A level among the nodes: where it lies in nodes, the node below and its share of the way up.
struct NodesAround {
    double at;
    int below;
    double up;
};

NodesAround Around(double level, const ReactionRows& rows)
{
    const int N = rows.Nodes();
    const double at = level / rows.Step();
    const int below = std::min(static_cast<int>(at), N - 1);
    return {at, below, below < N - 1 ? at - below : 0.0};
}

// The mass of levels (in units of M) shared between their two nodes, into alpha; the nodes
// [lo, hi] that hold it.
template <class Each>
std::pair<int, int> ShareBetweenNodes(const ReactionRows& rows, std::vector<double>& alpha, Each&& each)
{
    std::fill(alpha.begin(), alpha.end(), 0.0);
    const int N = rows.Nodes();
    int lo = N, hi = -1;
    each([&](double level, double weight) {
        const double at = std::clamp(level / rows.Step(), 0.0, static_cast<double>(N - 1));
        const int below = std::min(static_cast<int>(at), N - 1);
        const double up = below < N - 1 ? at - below : 0.0;
        alpha[static_cast<std::size_t>(below)] += weight * (1 - up);
        if (up > 0)
            alpha[static_cast<std::size_t>(below + 1)] += weight * up;
        lo = std::min(lo, below);
        hi = std::max(hi, below + (up > 0));
    });
    return {lo, hi};
}

// Where the times are exact they fix the level's path: from a known level a time says where the
// reaction ended. So the level is carried as weighted points, each moved exactly by every time:
// one from y0, and where a lapse or a trial without a time left the level uncertain, one at each
// node the unobserved move reached. Shared between nodes on a grid instead, a known level blurs
// with every reaction (by about a sixth of a cell's square in variance), which smooths away what
// the times tell. A node's point stands for the levels of its cell, spread evenly: the walls at 0
// and M, which the times' path meets, cut off the share of the cell beyond them. Cut all or
// nothing, what lapses left lost or kept whole cells as the path pinned the level down, and on
// series with 3 % lapses the likelihood at the default grid lay up to 27 below that of a grid
// eight times as fine.
class Points {
public:
    explicit Points(ReactionRows& rows) : rows_(rows), alpha_(static_cast<std::size_t>(rows.Nodes())),
                                             moved_(static_cast<std::size_t>(rows.Nodes())) {}

    void Start(double level)
    {
        points_.assign(1, {level, 1.0, 0.0});
    }

    bool Empty() const { return points_.empty(); }

    // The density per unit level (a probability, where tied) that a reaction ends after the move,
    // each point's weighted; each point's share is kept for Observe.
    double Density(double move, bool tied)
    {
        weights_.resize(points_.size());
        cut_.resize(points_.size());
        double mass = 0;
        for (std::size_t i = 0; i < points_.size(); ++i) {
            const Point& point = points_[i];
            if (point.half == 0) {
                cut_[i] = point;
                mass += weights_[i] = point.weight * PointDensity(point.level, move, tied);
                continue;
            }
            // The levels of the point's cell from which the move stays within [0, 1], read at
            // their middle.
            const double low = std::max(point.level - point.half, -move), high = std::min(point.level + point.half, 1 - move);
            if (!(high > low)) {
                cut_[i] = point;
                weights_[i] = 0;
                continue;
            }
            cut_[i] = {(low + high) / 2, point.weight * (high - low) / (2 * point.half), (high - low) / 2};
            mass += weights_[i] = cut_[i].weight * PointDensity(cut_[i].level, move, tied);
        }
        return mass;
    }

    // After a reaction: the points moved by it, weighed by what it said (their shares, shared out
    // as observed), and what the unobserved move of the points before it left, as unobserved
    // (its share). False where nothing is left.
    bool Observe(double move, double observed, double unobserved)
    {
        const std::vector<double>& weights = weights_;
        const double movedMass = unobserved > 0 ? MovedOnGrid() : 0.0; // from the points before it
        std::size_t kept = 0;
        for (std::size_t i = 0; i < points_.size(); ++i) {
            const double w = weights[i] * observed;
            if (w >= Negligible)
                points_[kept++] = {cut_[i].level + move, w, cut_[i].half};
        }
        points_.resize(kept);
        if (movedMass > 0)
            for (std::size_t y = 0; y < moved_.size(); ++y)
                if (const double w = moved_[y] / movedMass * unobserved; w >= Negligible)
                    points_.push_back(AtNode(y, w));
        // Lapses one after another would add a node's worth of points each: past a quarter of
        // the nodes, the light ones (what lapses left) are shared between their nodes and go on
        // from there, while the heavy ones keep their levels exactly.
        if (points_.size() > alpha_.size() / 4) {
            // Apart in their order, into a buffer kept from one reaction to the next.
            light_.clear();
            std::size_t heavy = 0;
            for (const Point& point : points_)
                if (point.weight < HeavyPoint)
                    light_.push_back(point);
                else
                    points_[heavy++] = point;
            points_.resize(heavy);
            Spread(light_);
            for (std::size_t y = 0; y < alpha_.size(); ++y)
                if (alpha_[y] >= Negligible)
                    points_.push_back(AtNode(y, alpha_[y]));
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
                points_.push_back(AtNode(y, w));
        return Normalise();
    }

private:
    struct Point {
        double level; // in units of M
        double weight;
        double half; // of the width of the levels it stands for, spread evenly about it
    };

    // A node's point: its cell, within [0, 1].
    Point AtNode(std::size_t y, double weight) const
    {
        const double h = rows_.Step();
        const double low = std::max(0.0, (static_cast<double>(y) - 0.5) * h), high = std::min(1.0, (static_cast<double>(y) + 0.5) * h);
        return {(low + high) / 2, weight, (high - low) / 2};
    }

    // The points shared between their nodes, into alpha_; the nodes [lo, hi] that hold mass.
    std::pair<int, int> Spread(const std::vector<Point>& points)
    {
        return ShareBetweenNodes(rows_, alpha_, [&points](auto&& share) {
            for (const Point& point : points)
                share(point.level, point.weight);
        });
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
        const auto [at, below, up] = Around(level, rows_);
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
            const EndRow row = EndsFrom(rows_, x);
            density += w * ((1 - above) * row.Density(y) + above * row.Density(y + 1)) / h;
        }
        return density;
    }

    ReactionRows& rows_;
    std::vector<Point> points_;
    std::vector<Point> light_; // what lapses left, while it is shared between nodes
    std::vector<double> weights_;
    std::vector<Point> cut_; // each point's cell within the walls, at the last Density
    std::vector<double> alpha_, moved_;
};


// Rounded times leave each move uncertain within the clock's band (half-width w, in units of M):
// from a known level a time puts the end anywhere in it. So the level is carried as a cloud of
// weights on a lattice a third of the band apart, moved with the path, each reaction spreading
// every point over the band's cells: the level spreads by the rounding alone. Shared between the
// grid's nodes instead, it blurred by a sixth of a cell's square with every reaction, at a clock
// of a thousandth of M many times what the rounding does, and the likelihood at the grid's
// default cells lay tens of units from that of finer grids. What a lapse or a trial without a
// time leaves is known only to a node: it goes on as points at the nodes, moved as the times say
// and read through the band, without the lattice's spread.
class Cloud {
public:
    Cloud(ReactionRows& rows, double band)
        : rows_(rows), w_(band), spacing_(std::max(2 * band / BandCells, rows.Step() / 64)),
          alpha_(static_cast<std::size_t>(rows.Nodes())), moved_(static_cast<std::size_t>(rows.Nodes()))
    {
        const int reach = static_cast<int>(std::ceil(w_ / spacing_ - 0.5));
        for (int i = -reach; i <= reach; ++i) {
            const double low = std::max(-w_, (i - 0.5) * spacing_), high = std::min(w_, (i + 0.5) * spacing_);
            if (high > low)
                cells_.push_back({i, low, high});
        }
    }

    void Start(double level)
    {
        origin_ = level;
        first_ = 0;
        weights_.assign(1, 1.0);
        strays_.clear();
    }

    bool Empty() const { return weights_.empty() && strays_.empty(); }

    // The density per unit level, averaged over the band, that a reaction ends after the move;
    // where it may end, with each end's share, kept for Observe. free: whether the time may be
    // A's, a reaction free of pauses, which climbs exactly the rise.
    double Density(double move, bool free)
    {
        const int N = rows_.Nodes(), K = rows_.Steps();
        const double h = rows_.Step();
        const int reach = cells_.back().offset;
        const double rise = K * h;
        // The pause-free end, between two lattice points, shared between them as a tent so
        // that the likelihood moves smoothly with the parameters.
        const bool atAtom = free && std::fabs(rise - move) <= w_ * (1 + 1e-9);
        const double atomAt = atAtom ? (rise - move) / spacing_ : 0.0;
        const long atom = static_cast<long>(std::floor(atomAt));
        const double atomUp = atomAt - static_cast<double>(atom);
        const long spread = std::max<long>(reach, std::max(std::labs(atom), std::labs(atom + 1)));
        endsFirst_ = first_ - spread;
        ends_.assign(weights_.empty() ? 0 : weights_.size() + 2 * static_cast<std::size_t>(spread), 0.0);
        // Each start node's band cells, along its diagonal, shared by every point it reads.
        const std::size_t C = cells_.size();
        int x0 = -1;
        const auto cellsOf = [&](int x) -> const double* {
            const auto k = static_cast<std::size_t>(x - x0);
            if (!known_[k]) {
                const EndRow row = EndsFrom(rows_, x);
                for (std::size_t c = 0; c < C; ++c)
                    band_[k * C + c] = row.Integral(x + (move + cells_[c].low) / h, x + (move + cells_[c].high) / h, -1.0);
                known_[k] = 1;
            }
            return &band_[k * C];
        };
        double mass = 0;
        for (std::size_t j = 0; j < weights_.size(); ++j) {
            const double a = weights_[j];
            if (a == 0)
                continue;
            // A point whose cell reached past 0 or M lies at its centre, which may be outside.
            const double level = std::clamp(Level(j), 0.0, 1.0);
            if (std::fabs(level - Level(j)) > spacing_)
                continue;
            const auto [at, below, up] = Around(level, rows_);
            if (x0 < 0) {
                x0 = below;
                const double last = std::min(1.0, Level(weights_.size() - 1));
                const auto width = static_cast<std::size_t>(std::max(1, std::min(N, static_cast<int>(std::ceil(last / h)) + 2) - x0));
                band_.assign(width * C, 0.0);
                known_.assign(width, 0);
            }
            double* end = &ends_[j + static_cast<std::size_t>(spread - reach)];
            const double scale = a / (2 * w_);
            const bool above = up > 0 && below + 1 < N;
            if (level + move + cells_.front().low < 0) {
                // Level 0 lies within the band: read from where it lies along each diagonal.
                for (int x = below; x <= below + above; ++x) {
                    const double share = (x == below ? 1 - up : up) * scale;
                    const EndRow row = EndsFrom(rows_, x);
                    for (std::size_t c = 0; c < C; ++c)
                        end[c] += share * row.Integral(x + (move + cells_[c].low) / h, x + (move + cells_[c].high) / h, x - at);
                }
            } else if (above) {
                const double* low = cellsOf(below);
                const double* high = cellsOf(below + 1);
                const double lowShare = (1 - up) * scale, highShare = up * scale;
                for (std::size_t c = 0; c < C; ++c)
                    end[c] += lowShare * low[c] + highShare * high[c];
            } else {
                const double* low = cellsOf(below);
                for (std::size_t c = 0; c < C; ++c)
                    end[c] += scale * low[c];
            }
            if (atAtom) {
                const double p = a * PauseFree(level, rise) / (2 * w_);
                ends_[j + static_cast<std::size_t>(spread + atom)] += p * (1 - atomUp);
                ends_[j + static_cast<std::size_t>(spread + atom + 1)] += p * atomUp;
            }
        }
        for (const double v : ends_)
            mass += v;
        strayEnds_.resize(strays_.size());
        if (!strays_.empty()) {
            strayBand_.assign(static_cast<std::size_t>(N), -1.0);
            for (std::size_t k = 0; k < strays_.size(); ++k) {
                Point point = strays_[k];
                // Its band may have reached past 0 or M: on the edge, as the lattice's points.
                if (std::fabs(point.level - std::clamp(point.level, 0.0, 1.0)) <= w_)
                    point.level = std::clamp(point.level, 0.0, 1.0);
                double v = atAtom ? PauseFree(point.level, rise) : 0.0;
                if (point.level >= 0 && point.level <= 1) {
                    const auto [at, below, up] = Around(point.level, rows_);
                    const bool floor = point.level + move - w_ < 0;
                    for (int x = below; x <= below + 1 && x < N; ++x) {
                        double& band = strayBand_[static_cast<std::size_t>(x)];
                        if (floor || band < 0) {
                            const EndRow row = EndsFrom(rows_, x);
                            const double read = row.Integral(x + (move - w_) / h, x + (move + w_) / h, floor ? x - at : -1.0);
                            if (floor) {
                                v += (x == below ? 1 - up : up) * read;
                                continue;
                            }
                            band = read;
                        }
                        v += (x == below ? 1 - up : up) * band;
                    }
                }
                mass += strayEnds_[k] = point.weight * v / (2 * w_);
            }
        }
        return mass;
    }

    // After a reaction: the ends Density found, weighed by what it said (shared out as
    // observed), and what the unobserved move of the level before it left, as unobserved (its
    // share). False where nothing is left.
    bool Observe(double move, double observed, double unobserved)
    {
        const double movedMass = unobserved > 0 ? MovedOnGrid() : 0.0;
        origin_ += move;
        first_ = endsFirst_;
        weights_.swap(ends_);
        for (double& v : weights_)
            v *= observed;
        for (std::size_t k = 0; k < strays_.size(); ++k)
            strays_[k] = {strays_[k].level + move, strayEnds_[k] * observed};
        if (movedMass > 0)
            AddNodes(unobserved / movedMass);
        return Trim();
    }

    // A trial without a time: the level moved unobserved.
    bool MoveUnobserved()
    {
        const double mass = MovedOnGrid();
        weights_.clear();
        strays_.clear();
        if (!(mass > 0))
            return false;
        AddNodes(1 / mass);
        return Trim();
    }

private:
    static constexpr int BandCells = 3;
    struct Cell {
        int offset;       // in lattice steps
        double low, high; // of the band
    };
    struct Point {
        double level;
        double weight;
    };

    double Level(std::size_t j) const { return origin_ + (first_ + static_cast<double>(j)) * spacing_; }

    double PauseFree(double level, double rise)
    {
        if (!(level >= 0 && level + rise <= 1))
            return 0.0;
        const int N = rows_.Nodes(), K = rows_.Steps();
        const auto [at, below, up] = Around(level, rows_);
        double p = 0;
        for (int x = below; x <= below + 1 && x < N; ++x)
            if (x + K < N)
                p += (x == below ? 1 - up : up) * rows_.PauseFree(x);
        return p;
    }

    // The level moved over one reaction whose time is not observed, into moved_; its mass.
    double MovedOnGrid()
    {
        const auto [lo, hi] = ShareBetweenNodes(rows_, alpha_, [this](auto&& share) {
            for (std::size_t j = 0; j < weights_.size(); ++j)
                if (weights_[j] > 0)
                    share(Level(j), weights_[j]);
            for (const Point& point : strays_)
                share(point.level, point.weight);
        });
        return hi >= 0 ? fit::MoveUnobserved(rows_, alpha_, lo, hi, moved_) : 0.0;
    }

    // The nodes' moved mass, times `scale`, as points. Past half the nodes the points (what
    // lapses one after another left) are shared between their nodes and go on from there.
    void AddNodes(double scale)
    {
        for (std::size_t y = 0; y < moved_.size(); ++y)
            if (const double v = moved_[y] * scale; v >= Negligible)
                strays_.push_back({static_cast<double>(y) * rows_.Step(), v});
        if (strays_.size() > moved_.size() / 2) {
            ShareBetweenNodes(rows_, alpha_, [this](auto&& share) {
                for (const Point& point : strays_)
                    share(point.level, point.weight);
            });
            strays_.clear();
            for (std::size_t y = 0; y < alpha_.size(); ++y)
                if (alpha_[y] >= Negligible)
                    strays_.push_back({static_cast<double>(y) * rows_.Step(), alpha_[y]});
        }
    }

    // Negligible weights dropped, the lattice's ends trimmed, the rest normalised; false where
    // nothing is left.
    bool Trim()
    {
        double total = 0;
        std::size_t lo = weights_.size(), hi = 0;
        for (std::size_t j = 0; j < weights_.size(); ++j) {
            if (weights_[j] < Negligible) {
                weights_[j] = 0;
                continue;
            }
            total += weights_[j];
            lo = std::min(lo, j);
            hi = j;
        }
        if (lo < weights_.size()) {
            weights_.erase(weights_.begin() + static_cast<std::ptrdiff_t>(hi + 1), weights_.end());
            weights_.erase(weights_.begin(), weights_.begin() + static_cast<std::ptrdiff_t>(lo));
            first_ += static_cast<long>(lo);
        } else {
            weights_.clear();
        }
        std::erase_if(strays_, [](const Point& point) { return point.weight < Negligible; });
        for (const Point& point : strays_)
            total += point.weight;
        if (!(total > 0)) {
            weights_.clear();
            strays_.clear();
            return false;
        }
        for (double& v : weights_)
            v /= total;
        for (Point& point : strays_)
            point.weight /= total;
        return true;
    }

    ReactionRows& rows_;
    const double w_;
    const double spacing_;
    std::vector<Cell> cells_;
    double origin_ = 0; // the level of lattice point 0
    long first_ = 0;    // the lattice point weights_[0] is at
    std::vector<double> weights_, ends_;
    long endsFirst_ = 0;
    std::vector<Point> strays_;
    std::vector<double> strayEnds_;
    std::vector<double> strayBand_; // each start node's band, read by the points; -1 where not yet
    std::vector<double> band_;
    std::vector<char> known_;
    std::vector<double> alpha_, moved_;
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
