#include "Likelihood.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace torvale::fit {
namespace {

constexpr double Impossible = -std::numeric_limits<double>::infinity();

// One cell of a grid step for every start node: the mass pausing in the cell below (which
// becomes current for the next cell down), the landing sum from this cell up, and this cell's
// new mass. Element by element, so every instruction set gives the same bits.
#if defined(__SANITIZE_THREAD__)
// The resolvers of function clones run before the thread sanitizer is ready.
#define TORVALE_VECTOR_CLONES
#else
#define TORVALE_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#endif
TORVALE_VECTOR_CLONES
void CellStep(int nodes, const double* below, double leave, double up, double land, double above, double scale,
              double keep, double* suffix, double* current, double* m)
{
    for (int i = 0; i < nodes; ++i) {
        const double pausing = below[i] * leave;
        const double landed = suffix[i] + current[i] * scale;
        suffix[i] = landed;
        m[i] = current[i] * keep + below[i] * up + land * landed + pausing * above;
        current[i] = pausing;
    }
}

} // namespace

LevelGrid::LevelGrid(const ModelParameters& p, int cells)
    : M_(p.M), R_(p.a1 * p.A), k1_(p.c1 * p.M / p.a1), k0_(p.c0 / p.a0), h_(p.M / cells), f_(0), n_(cells)
{
    const int n = n_;
    const int nodes = n + 1;
    const double steps = R_ / h_;
    const double whole = std::floor(steps);
    f_ = steps - whole;
    // Past a few rises of M the level has all but forgotten where it started: the later steps
    // change little the grid can show, and would cost as many steps again.
    const long K = static_cast<long>(std::min(whole, 6.0 * n));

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
    // new mass is written while the cell below it is still as it was.
    std::vector<double> suffix(nodes), current(nodes);
    for (long t = 0; t < K; ++t) {
        // The start node whose unpaused mass is on the lower edge of cell j, if any.
        const auto waitingIn = [&](int j) { return j - t >= 0 && j - t < nodes ? static_cast<int>(j - t) : -1; };
        std::fill(suffix.begin(), suffix.end(), 0.0);
        {
            const double leave = 1 - survive[n - 1];
            const double* m = &mass[static_cast<std::size_t>(n - 1) * nodes];
            for (int i = 0; i < nodes; ++i)
                current[i] = m[i] * leave;
            if (const int node = waitingIn(n - 1); node >= 0)
                current[node] += waiting[node] * leave;
        }
        for (int l = n - 1; l >= 1; --l) {
            // Landing above the top cell happens only by the approximation: kept in it.
            const double keep = l == n - 1 ? above[n] : 0.0;
            const double leave = 1 - survive[l - 1];
            double* m = &mass[static_cast<std::size_t>(l) * nodes];
            const double* m1 = &mass[static_cast<std::size_t>(l - 1) * nodes];
            const int node = waitingIn(l - 1);
            const double extra = node >= 0 ? waiting[node] * leave : 0.0;
            CellStep(nodes, m1, leave, survive[l - 1], landing[l], above[l], landingScale[l], keep, suffix.data(),
                     current.data(), m);
            if (node >= 0) {
                m[node] += extra * above[l];
                current[node] += extra;
            }
        }
        for (int i = 0; i < nodes; ++i) {
            suffix[i] += current[i] * landingScale[0];
            mass[i] = landing[0] * suffix[i];
        }
        for (int i = 0; i < nodes; ++i) {
            const long cell = i + t;
            waiting[i] = cell < n ? waiting[i] * survive[cell] : 0.0;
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
    // Catmull-Rom between the centres, so that the likelihood has no kinks for the search to
    // stall on; linear next to the ends.
    if (l < 1 || l + 2 >= n_)
        return ((1 - t) * m[l] + t * m[l + 1]) / h_;
    const double p0 = m[l - 1], p1 = m[l], p2 = m[l + 1], p3 = m[l + 2];
    const double value = p1 + 0.5 * t * (p2 - p0 + t * (2 * p0 - 5 * p1 + 4 * p2 - p3 + t * (3 * (p1 - p2) + p3 - p0)));
    return std::max(value, 0.0) / h_;
}

double LevelGrid::Density(double y, double yEnd) const
{
    const double x = std::clamp(y / h_ + f_, 0.0, static_cast<double>(n_));
    const int i = std::min(static_cast<int>(x), n_ - 1);
    const double t = x - i;
    if (i < 1 || i + 2 > n_)
        return (1 - t) * NodeDensity(i, yEnd) + t * NodeDensity(i + 1, yEnd);
    const double p0 = NodeDensity(i - 1, yEnd), p1 = NodeDensity(i, yEnd), p2 = NodeDensity(i + 1, yEnd),
                 p3 = NodeDensity(i + 2, yEnd);
    const double value = p1 + 0.5 * t * (p2 - p0 + t * (2 * p0 - 5 * p1 + 4 * p2 - p3 + t * (3 * (p1 - p2) + p3 - p0)));
    return std::max(value, 0.0);
}

int GridCells(const ModelParameters& p)
{
    const double k1 = p.c1 * p.M / p.a1;
    const double k0 = p.c0 / p.a0;
    // A grid costs cells^2 times its steps, and the steps grow with the cells and the climb of a
    // reaction (in units of M, at most 6): beyond 6e6 cell steps, fewer cells. That bounds
    // points far out on a profile (many pauses and a climb of several M), and leaves the sets
    // the test against simulation checks as they are.
    const double climbs = std::clamp(p.a1 * p.A / p.M, 1e-9, 6.0);
    const double affordable = std::max(72.0, std::cbrt(6e6 / climbs));
    return static_cast<int>(std::clamp(std::ceil(std::max(6 * k1, 16 * k0)), 72.0, std::min(240.0, affordable)));
}

double LogLikelihood(const std::vector<std::vector<double>>& series, const ModelParameters& p,
                     const LikelihoodSettings& settings)
{
    if (!(p.A > 0 && p.a1 > 0 && p.a0 > 0 && p.c1 > 0 && p.c0 > 0 && p.M > 0 && p.y0 >= 0 && p.y0 < p.M
          && std::isfinite(p.A * p.a1) && std::isfinite(p.c1 * p.M) && std::isfinite(p.c0 / p.a0)))
        return Impossible;
    double slowest = 0;
    for (const auto& times : series)
        for (const double rt : times)
            slowest = std::max(slowest, rt);
    const LevelTransition grid(p, settings.cells > 0 ? settings.cells : GridCells(p));
    const double S = p.A + p.a1 / p.a0 * p.A;
    const double R = p.a1 * p.A;
    const double tie = std::max(settings.resolution / 2, 1e-9 * p.A);
    const double step = p.a0 * settings.resolution / 2; // a level's error from one rounded time
    const double share = settings.contamination;
    const double stray = share / (settings.span > 0 ? settings.span : 2 * slowest); // the stray times' density
    double total = 0;
    for (const auto& times : series) {
        double y = p.y0;
        double slack = 0;
        for (const double rt : times) {
            slack += step;
            const double free = std::fabs(rt - p.A) <= tie ? grid.PauseFree(y) : 0.0;
            if (free > 0) {
                total += std::log((1 - share) * free);
                y += R;
                continue;
            }
            // The level the reaction ends at; within the rounding of the times so far, one just
            // outside what it could reach is taken at the nearest it could. Beyond that, the time
            // is a stray one, and the series goes on from that nearest level.
            if (rt < p.A) {
                // Faster than any reaction can be: a stray time (a guess), which leaves the level.
                total += std::log(stray);
                continue;
            }
            const double lowest = 1e-9 * p.M;
            const double highest = std::min(p.M, y + R) * (1 - 1e-12);
            const double yEnd = y + p.a0 * (S - rt);
            const bool within = yEnd >= -slack && yEnd <= highest + slack;
            const double level = std::clamp(yEnd, lowest, highest);
            const double density = within ? grid.Density(y, level) : 0.0;
            const double likelihood = (1 - share) * p.a0 * std::max(density, 0.0) + stray;
            if (!(likelihood > 0))
                return Impossible;
            total += std::log(likelihood);
            y = level;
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
    const double tie = std::max(resolution / 2, 1e-9 * sorted.front());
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
