#include "Likelihood.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace torvale::fit {
namespace {

constexpr double Impossible = -std::numeric_limits<double>::infinity();

} // namespace

LevelGrid::LevelGrid(const ModelParameters& p, int cells)
    : M_(p.M), R_(p.a1 * p.A), k1_(p.c1 * p.M / p.a1), k0_(p.c0 / p.a0), h_(p.M / cells), f_(0), n_(cells)
{
    const int n = n_;
    const int nodes = n + 1;
    const double steps = R_ / h_;
    const double whole = std::floor(steps);
    f_ = steps - whole;
    // Past many rises of M the level has forgotten where it started: the later steps change
    // nothing the grid can show.
    const long K = static_cast<long>(std::min(whole, 16.0 * n));

    // Per cell: surviving one cell of climb from its lower edge; where a pause in that climb
    // lands. A pause in cell j's climb comes at about L = (j + 1) h, takes the level to V L with
    // V ~ Beta(k0, 1), and the climb goes on for the rest of the step, a uniform share of h: cell
    // l receives [P(l + 1) - 2 P(l) + P(l - 1)] / ((k0 + 1) (j + 1)^k0) of it for l <= j, with
    // P(x) = x^(k0 + 1) (0 below 0), and the rest lands in cell j + 1.
    std::vector<double> survive(n), landing(n), landingScale(n), above(n + 1, 0.0), rise(n + 2);
    for (int l = 0; l < n + 2; ++l)
        rise[l] = std::pow(static_cast<double>(l), k0_ + 1);
    for (int j = 0; j < n; ++j) {
        survive[j] = std::pow(static_cast<double>(n - j - 1) / (n - j), k1_);
        landing[j] = (rise[j + 1] - 2 * rise[j] + (j >= 1 ? rise[j - 1] : 0.0)) / (k0_ + 1);
        landingScale[j] = std::pow(j + 1.0, -k0_);
    }
    for (int l = 1; l <= n; ++l)
        above[l] = 1 - (rise[l] - rise[l - 1]) / ((k0_ + 1) * std::pow(static_cast<double>(l), k0_));

    // mass[cell * nodes + node]: paused mass; waiting[node]: not paused yet, on the lower edge of
    // cell node + t at step t.
    std::vector<double> mass(static_cast<std::size_t>(n) * nodes, 0.0);
    std::vector<double> waiting(nodes, 0.0);

    // The first climb of f h takes node i from (i - f) h to the edge i h; a pause on the way
    // comes at about L = (i - f/2) h and the climb goes on for a uniform share of f h: the
    // landing's distribution function at x h is the mean of (z / L)^k0 over z from x - f to x.
    const auto landed = [this](double x, double L) { // in cells
        const auto integral = [&](double z) {
            if (z <= 0)
                return 0.0;
            if (z <= L)
                return z * std::pow(z / L, k0_) / (k0_ + 1);
            return L / (k0_ + 1) + (z - L);
        };
        return (integral(x) - integral(x - f_)) / f_;
    };
    for (int i = 0; i < nodes; ++i) {
        if (f_ == 0) {
            waiting[i] = i < n ? 1.0 : 0.0;
            continue;
        }
        const double stays = std::pow((n - i) / (n - i + f_), k1_);
        waiting[i] = i < n ? stays : 0.0;
        const double paused = 1 - stays;
        if (i == 0) {
            // Node 0 lies below 0, only for reading starts between 0 and node 1: a pause there
            // lands next to 0.
            mass[0] += paused;
            continue;
        }
        const double L = i - f_ / 2;
        double previous = 0;
        for (int l = 0; l < n; ++l) {
            const double next = l + 1 >= i + 1 ? 1.0 : landed(l + 1.0, L);
            mass[static_cast<std::size_t>(l) * nodes + i] += paused * (next - previous);
            previous = next;
            if (next >= 1)
                break;
        }
    }

    // K whole-cell steps, every start node at once, from the top cell down so that each cell's
    // new mass is written once the cells below it are still as they were.
    std::vector<double> suffix(nodes), current(nodes), below(nodes);
    for (long t = 0; t < K; ++t) {
        const auto pausing = [&](int j, std::vector<double>& out) {
            const double leave = 1 - survive[j];
            const double* m = &mass[static_cast<std::size_t>(j) * nodes];
            for (int i = 0; i < nodes; ++i)
                out[i] = m[i] * leave;
            const long node = j - t; // the start node whose unpaused mass is in cell j
            if (node >= 0 && node < nodes)
                out[node] += waiting[node] * leave;
        };
        std::fill(suffix.begin(), suffix.end(), 0.0);
        pausing(n - 1, current);
        for (int l = n - 1; l >= 0; --l) {
            const double scale = landingScale[l];
            for (int i = 0; i < nodes; ++i)
                suffix[i] += current[i] * scale;
            double* m = &mass[static_cast<std::size_t>(l) * nodes];
            if (l == n - 1) {
                // Landing above the top cell only by the approximation: kept in it.
                for (int i = 0; i < nodes; ++i)
                    m[i] = current[i] * above[n];
            } else {
                for (int i = 0; i < nodes; ++i)
                    m[i] = 0;
            }
            if (l >= 1) {
                pausing(l - 1, below);
                const double* m1 = &mass[static_cast<std::size_t>(l - 1) * nodes];
                const double up = survive[l - 1];
                const double land = landing[l];
                const double top = above[l];
                for (int i = 0; i < nodes; ++i)
                    m[i] += m1[i] * up + land * suffix[i] + below[i] * top;
                std::swap(current, below);
            } else {
                for (int i = 0; i < nodes; ++i)
                    m[i] += landing[0] * suffix[i];
            }
        }
        for (int i = 0; i < nodes; ++i) {
            const long cell = i + t;
            if (cell < n)
                waiting[i] *= survive[cell];
            else
                waiting[i] = 0;
        }
    }

    // Node by node, for reading.
    mass_.assign(static_cast<std::size_t>(nodes) * n, 0.0);
    for (int l = 0; l < n; ++l)
        for (int i = 0; i < nodes; ++i)
            mass_[static_cast<std::size_t>(i) * n + l] = mass[static_cast<std::size_t>(l) * nodes + i];
}

LevelTransition::LevelTransition(const ModelParameters& p, int cells)
    : M_(p.M), R_(p.a1 * p.A), k1_(p.c1 * p.M / p.a1), coarse_(p, cells), fine_(p, 2 * cells)
{
}

double LevelTransition::Density(double y, double yEnd) const
{
    const double fine = fine_.Density(y, yEnd);
    const double extrapolated = 2 * fine - coarse_.Density(y, yEnd);
    // Where the two grids disagree most (next to a jump) the extrapolation may overshoot.
    return std::clamp(extrapolated, fine / 4, 4 * fine);
}

double LevelTransition::PauseFree(double y) const
{
    if (!(y + R_ < M_))
        return 0;
    return std::pow((M_ - y - R_) / (M_ - y), k1_);
}

double LevelGrid::NodeDensity(int node, double yEnd) const
{
    const double* m = &mass_[static_cast<std::size_t>(node) * n_];
    const double x = yEnd / h_;
    if (x < 0.5) {
        // A reaction ends next to 0 only after a pause within its last rise x: the density
        // falls to 0 as x^k0.
        if (x <= 0)
            return 0;
        return m[0] * std::pow(2 * x, k0_) / h_;
    }
    const double centre = x - 0.5;
    const int l = static_cast<int>(centre);
    if (l >= n_ - 1)
        return m[n_ - 1] / h_;
    const double t = centre - l;
    return ((1 - t) * m[l] + t * m[l + 1]) / h_;
}

double LevelGrid::Density(double y, double yEnd) const
{
    const double x = std::clamp(y / h_ + f_, 0.0, static_cast<double>(n_));
    const int i = std::min(static_cast<int>(x), n_ - 1);
    const double t = x - i;
    return (1 - t) * NodeDensity(i, yEnd) + t * NodeDensity(i + 1, yEnd);
}

int GridCells(const ModelParameters& p)
{
    const double k1 = p.c1 * p.M / p.a1;
    const double k0 = p.c0 / p.a0;
    return static_cast<int>(std::clamp(std::ceil(std::max(6 * k1, 16 * k0)), 100.0, 400.0));
}

double LogLikelihood(const std::vector<std::vector<double>>& series, const ModelParameters& p,
                     const LikelihoodSettings& settings)
{
    if (!(p.A > 0 && p.a1 > 0 && p.a0 > 0 && p.c1 > 0 && p.c0 > 0 && p.M > 0 && p.y0 >= 0 && p.y0 < p.M))
        return Impossible;
    const LevelTransition grid(p, settings.cells > 0 ? settings.cells : GridCells(p));
    const double S = p.A + p.a1 / p.a0 * p.A;
    const double R = p.a1 * p.A;
    const double tie = std::max(settings.resolution / 2, 1e-9 * p.A);
    const double step = p.a0 * settings.resolution / 2; // a level's error from one rounded time
    double total = 0;
    for (const auto& times : series) {
        double y = p.y0;
        double slack = 0;
        for (const double rt : times) {
            slack += step;
            if (std::fabs(rt - p.A) <= tie) {
                const double free = grid.PauseFree(y);
                if (!(free > 0))
                    return Impossible;
                total += std::log(free);
                y += R;
                continue;
            }
            if (rt < p.A)
                return Impossible;
            double yEnd = y + p.a0 * (S - rt);
            // Within the rounding, a level just outside what the reaction could reach is taken at
            // the nearest one it could.
            const double lowest = 1e-9 * p.M;
            const double highest = std::min(p.M, y + R) * (1 - 1e-12);
            if (yEnd < lowest) {
                if (yEnd < -slack)
                    return Impossible;
                yEnd = lowest;
            } else if (yEnd > highest) {
                if (yEnd > highest + slack)
                    return Impossible;
                yEnd = highest;
            }
            const double density = grid.Density(y, yEnd);
            if (!(density > 0))
                return Impossible;
            total += std::log(p.a0 * density);
            y = yEnd;
        }
    }
    return total;
}

double Resolution(const std::vector<std::vector<double>>& series)
{
    for (int e = 3; e >= -9; --e) {
        const double unit = std::pow(10.0, e);
        bool all = true;
        for (const auto& times : series) {
            for (const double rt : times) {
                const double q = rt / unit;
                if (std::fabs(q - std::round(q)) > 1e-6 * std::max(1.0, std::fabs(q)) * 1e-3) {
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
    return 0;
}

} // namespace torvale::fit
