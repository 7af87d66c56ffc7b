#include "ReactionRows.h"

#include <algorithm>
#include <cmath>

namespace torvale::fit {
namespace {

#if defined(__SANITIZE_THREAD__)
// The resolvers of function clones run before the thread sanitizer is ready.
#define TORVALE_VECTOR_CLONES
#else
#define TORVALE_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#endif

// One end node of a step's first pass, for the start columns [0, n): the suffix of paused mass
// from above, what lands on the node (kept apart in again, the share that pauses once more),
// and the node's new mass: the survivors from below and what landed and stays. Element by
// element, so every instruction set gives the same bits.
TORVALE_VECTOR_CLONES
void FirstPass(int n, const double* __restrict paused, const double* __restrict pausedBelow,
               const double* __restrict pausedTop, double rho, double landing, double remainder, double landingFromTop,
               double survive, double pauseAgain, double* __restrict suffix, double* __restrict again,
               double* __restrict mass, const double* __restrict massBelow)
{
    for (int x = 0; x < n; ++x) {
        suffix[x] = paused[x] + rho * suffix[x];
        const double landed = landing * suffix[x] + remainder * pausedBelow[x] + landingFromTop * pausedTop[x];
        again[x] = pauseAgain * landed;
        mass[x] = survive * massBelow[x] + (landed - again[x]);
    }
}

// The same for the second pass, whose sources are what paused again one node up.
TORVALE_VECTOR_CLONES
void SecondPass(int n, const double* __restrict source, const double* __restrict sourceBelow, double rho,
                double landing, double remainder, double remainderHere, double* __restrict suffix,
                double* __restrict mass)
{
    for (int x = 0; x < n; ++x) {
        suffix[x] = source[x] + rho * suffix[x];
        mass[x] += landing * suffix[x] + remainder * sourceBelow[x] + remainderHere * source[x];
    }
}

TORVALE_VECTOR_CLONES
void Leave(int n, double leave, const double* __restrict mass, double* __restrict paused)
{
    for (int x = 0; x < n; ++x)
        paused[x] = leave * mass[x];
}

} // namespace

int ReactionRows::CellsFor(double k1)
{
    // With the second pass the likelihood of series of rounded times agrees with simulation at 100
    // cells as at 200 (TheFilterAgreesWithSimulation); pauses many to a cell want more.
    return static_cast<int>(std::clamp(std::ceil(3 * k1), 100.0, 600.0));
}

std::optional<ReactionRows> ReactionRows::Make(const RowKey& key)
{
    if (!(key.k1 > 0 && key.k0 > 0 && key.rise > 0 && key.cells >= 2 && std::isfinite(key.k1) && std::isfinite(key.k0)
          && std::isfinite(key.rise)))
        return std::nullopt;
    const double steps = std::max(1.0, std::ceil(key.rise * key.cells - 1e-9));
    if (1 / (key.rise / steps) > MaxNodes)
        return std::nullopt;
    return ReactionRows(key);
}

ReactionRows::ReactionRows(const RowKey& key) : key_(key)
{
    const double k1 = key.k1, k0 = key.k0;
    const double K = std::max(1.0, std::ceil(key.rise * key.cells - 1e-9));
    h_ = key.rise / K;
    const int N = std::max(2, static_cast<int>(std::ceil(1 / h_ - 1e-9)));
    nodes_ = N;
    // Past a few rises of M the level has all but forgotten where it started (and no reaction
    // is free of pauses).
    steps_ = static_cast<int>(std::min(K, 6.0 * N));

    // Per node: no pause over a step; the second pass's chance to pause again over the rest of
    // a step; and the landing operator of a pause from node j (at u_j + h/2, the rest of the
    // step climbed after): node i <= j receives landing_i prod_{l=i}^{j-1} rho_l of it, node j + 1
    // the remainder_j. With m = k0 + 1 and q(t) = max(t - 1/2, 0)^m, landing_i (i + 1/2)^k0 is
    // (q(i + 1) - 2 q(i) + q(i - 1)) / m: written as ratios so that large k0 cannot overflow.
    const double m = k0 + 1;
    std::vector<double> survive(N), again(N), rho(N), landing(N), remainder(N);
    for (int j = 0; j < N; ++j) {
        const double u = j * h_;
        survive[j] = u + h_ < 1 ? std::exp(k1 * std::log1p(-h_ / (1 - u))) : 0.0;
        again[j] = -std::expm1(k1 * std::log1p(-(h_ / 2) / (1 - u + h_ / 2)));
        const double c = j + 0.5;
        rho[j] = std::exp(-k0 * std::log1p(1 / c));
        const double one = j >= 1 ? -std::expm1(m * std::log1p(-1 / c)) : 1.0; // 1 - ((j - 1/2) / c)^m
        const double two = j >= 2 ? -std::expm1(m * std::log1p(-2 / c)) : 1.0; // 1 - ((j - 3/2) / c)^m
        landing[j] = c / m * (2 * one - two);
        remainder[j] = 1 - c / m * one;
    }
    // The top node reaches M within its step, so a pause there is certain, and for small k1 it
    // comes close to M: at d / (k1 + 1) on average, d = 1 - u. Its landing is worked out alone.
    std::vector<double> fromTop(N, 0.0);
    {
        const double d = 1 - (N - 1) * h_;
        const double a = ((N - 1) * h_ + d / (k1 + 1)) / h_; // the pause's level, in cells
        const double b = (h_ - d / (k1 + 1)) / h_;           // the climb after it
        const auto G = [a, b, m, k0](double t) { // the landing's integrated distribution function
            if (t <= b)
                return 0.0;
            if (t <= a + b)
                return (t - b) * std::pow((t - b) / a, k0) / m;
            return a / m + (t - a - b);
        };
        double sum = 0;
        for (int i = 0; i < N - 1; ++i)
            sum += fromTop[i] = G(i + 1.0) - 2 * G(i) + G(i - 1.0);
        fromTop[N - 1] = 1 - sum;
    }

    // mass[i * N + x]: paused mass at node i of a reaction from start node x; waiting[x]: not
    // paused yet, on node x + t at step t.
    const auto at = [N](int i) { return static_cast<std::size_t>(i) * static_cast<std::size_t>(N); };
    std::vector<double> mass(at(N), 0.0), pausedAgain(at(N + 1), 0.0);
    std::vector<double> waiting(N, 1.0), suffix(N), paused(N), pausedBelow(N), pausedTopStore(N), zero(N, 0.0);
    for (int t = 0; t < steps_; ++t) {
        // Row i's mass lies in columns x >= i - t: the rows below need only those.
        const auto first = [t](int i) { return std::max(0, i - t - 1); };
        std::fill(suffix.begin(), suffix.end(), 0.0);
        std::vector<double>& pausedTop = pausedTopStore;
        const auto pausedFrom = [&](int j, double* out) {
            const int lo = first(j);
            Leave(N - lo, 1 - survive[j], &mass[at(j) + lo], out + lo);
            if (const int x = j - t; x >= 0)
                out[x] += (1 - survive[j]) * waiting[x];
        };
        // The top node's pauses land by fromTop, apart from the others.
        pausedFrom(N - 1, pausedTop.data());
        std::fill(paused.begin(), paused.end(), 0.0);
        for (int i = N - 1; i >= 0; --i) {
            const int lo = first(i);
            if (i >= 1 && i - 1 < N - 1)
                pausedFrom(i - 1, pausedBelow.data());
            FirstPass(N - lo, paused.data() + lo, (i >= 1 ? pausedBelow.data() : zero.data()) + lo, pausedTop.data() + lo,
                      rho[i], landing[i], i >= 1 ? remainder[i - 1] : 0.0, fromTop[i], i >= 1 ? survive[i - 1] : 0.0,
                      again[i], suffix.data() + lo, &pausedAgain[at(i)] + lo, &mass[at(i)] + lo,
                      (i >= 1 ? &mass[at(i - 1)] : zero.data()) + lo);
            std::swap(paused, pausedBelow);
        }
        // The second pass: what paused again on node i pauses as from node i - 1 (from node 0
        // on node 0), since it has climbed only part of a step. The first pass of the next step
        // writes every entry of pausedAgain that this one reads.
        for (int x = 0; x < N; ++x)
            pausedAgain[at(1) + x] += pausedAgain[x];
        std::fill(suffix.begin(), suffix.end(), 0.0);
        for (int i = N - 1; i >= 0; --i) {
            const int lo = first(i);
            const double* source = &pausedAgain[at(i + 1)];
            SecondPass(N - lo, source + lo, (i >= 1 ? source - N : zero.data()) + lo, rho[i], landing[i],
                       i >= 1 ? remainder[i - 1] : 0.0, i == N - 1 ? remainder[i] : 0.0, suffix.data() + lo,
                       &mass[at(i)] + lo);
        }
        for (int x = 0; x < N; ++x)
            waiting[x] = x + t < N ? waiting[x] * survive[x + t] : 0.0;
    }

    // Row by row, for the filter.
    paused_.assign(at(N), 0.0);
    for (int i = 0; i < N; ++i)
        for (int x = 0; x < N; ++x)
            paused_[at(x) + static_cast<std::size_t>(i)] = mass[at(i) + static_cast<std::size_t>(x)];
    free_ = waiting;
}

} // namespace torvale::fit
