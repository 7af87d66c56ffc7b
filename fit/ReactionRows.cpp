#include "ReactionRows.h"
#include "VectorClones.h"

#include <algorithm>
#include <cmath>

namespace torvale::fit {
namespace {

// One end node of a step's first pass, for the start columns [0, n): the suffix of paused mass
// from above, what lands on the node (kept apart in again, the share that pauses once more),
// and the node's new mass: the survivors from below and what landed and stays. Element by
// element, so every instruction set gives the same bits. Inlined into Build's clones: a call
// for each of a block's nodes and steps cost more than its arithmetic.
[[gnu::always_inline]] inline void FirstPass(int n, const double* __restrict paused, const double* __restrict pausedBelow,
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
[[gnu::always_inline]] inline void SecondPass(int n, const double* __restrict source, const double* __restrict sourceBelow, double rho,
                double landing, double remainder, double remainderHere, double* __restrict suffix,
                double* __restrict mass)
{
    for (int x = 0; x < n; ++x) {
        suffix[x] = source[x] + rho * suffix[x];
        mass[x] += landing * suffix[x] + remainder * sourceBelow[x] + remainderHere * source[x];
    }
}

// Both passes of a node above the first two: what paused again on it is ready when its second
// pass comes, and its mass is worked on while it is at hand.
[[gnu::always_inline]] inline void BothPasses(int n, const double* __restrict paused, const double* __restrict pausedBelow,
               const double* __restrict pausedTop, double rho, double landing, double remainder, double landingFromTop,
               double survive, double pauseAgain, double* __restrict suffix, double* __restrict again,
               double* __restrict mass, const double* __restrict massBelow, const double* __restrict source,
               double remainderHere, double* __restrict sourceSuffix)
{
    for (int x = 0; x < n; ++x) {
        suffix[x] = paused[x] + rho * suffix[x];
        const double landed = landing * suffix[x] + remainder * pausedBelow[x] + landingFromTop * pausedTop[x];
        again[x] = pauseAgain * landed;
        const double stays = survive * massBelow[x] + (landed - again[x]);
        sourceSuffix[x] = source[x] + rho * sourceSuffix[x];
        mass[x] = stays + (landing * sourceSuffix[x] + remainder * again[x] + remainderHere * source[x]);
    }
}

[[gnu::always_inline]] inline void Leave(int n, double leave, const double* __restrict mass, double* __restrict paused)
{
    for (int x = 0; x < n; ++x)
        paused[x] = leave * mass[x];
}

} // namespace

namespace {

// Steps of the rise, and nodes of the level: a product that rounding lifts just past a whole
// number still counts as that number.
double WholeAbove(double x)
{
    constexpr double RoundingSlack = 1e-9;
    return std::ceil(x - RoundingSlack);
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
    const double steps = std::max(1.0, WholeAbove(key.rise * key.cells));
    if (1 / (key.rise / steps) > MaxNodes)
        return std::nullopt;
    return ReactionRows(key);
}

ReactionRows::ReactionRows(const RowKey& key) : key_(key)
{
    const double k1 = key.k1, k0 = key.k0;
    const double K = std::max(1.0, WholeAbove(key.rise * key.cells));
    h_ = key.rise / K;
    const int N = std::max(2, static_cast<int>(WholeAbove(1 / h_)));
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
    survive_.resize(N);
    again_.resize(N);
    rho_.resize(N);
    landing_.resize(N);
    remainder_.resize(N);
    for (int j = 0; j < N; ++j) {
        const double u = j * h_;
        survive_[j] = u + h_ < 1 ? std::exp(k1 * std::log1p(-h_ / (1 - u))) : 0.0;
        again_[j] = -std::expm1(k1 * std::log1p(-(h_ / 2) / (1 - u + h_ / 2)));
        const double c = j + 0.5;
        rho_[j] = std::exp(-k0 * std::log1p(1 / c));
        const double one = j >= 1 ? -std::expm1(m * std::log1p(-1 / c)) : 1.0; // 1 - ((j - 1/2) / c)^m
        const double two = j >= 2 ? -std::expm1(m * std::log1p(-2 / c)) : 1.0; // 1 - ((j - 3/2) / c)^m
        landing_[j] = c / m * (2 * one - two);
        remainder_[j] = 1 - c / m * one;
    }
    // The top node reaches M within its step, so a pause there is certain, and for small k1 it
    // comes close to M: at d / (k1 + 1) on average, d = 1 - u. Its landing is worked out alone.
    fromTop_.assign(N, 0.0);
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
            sum += fromTop_[i] = G(i + 1.0) - 2 * G(i) + G(i - 1.0);
        fromTop_[N - 1] = 1 - sum;
    }
    blocks_.resize(static_cast<std::size_t>((N + BlockWidth - 1) / BlockWidth));
}

// The starts [x0, x0 + B) of a block, each a column: every column is a reaction of its own, so a
// block is built alone, when the filter first reaches one of its starts. A level held low (large
// k1) then never pays for the starts it cannot reach.
TORVALE_VECTOR_CLONES
void ReactionRows::Build(int x0, Block& block) const
{
    const int N = nodes_;
    const int B = std::min(BlockWidth, N - x0);
    const int rows = Ends(x0);
    // mass[i * B + c]: paused mass at node i of a reaction from start node x0 + c; waiting[c]: not
    // paused yet, on node x0 + c + t at step t.
    const auto at = [B](int i) { return static_cast<std::size_t>(i) * static_cast<std::size_t>(B); };
    std::vector<double> mass(at(rows), 0.0), pausedAgain(at(rows + 1), 0.0);
    std::vector<double> waiting(B, 1.0), suffix(B), sourceSuffix(B), paused(B), pausedBelow(B), pausedTop(B), zero(B, 0.0);
    for (int t = 0; t < steps_; ++t) {
        // Row i's mass lies in starts x >= i - t: the rows below need only those, the rows above
        // x0 + B + t none of this block's.
        const auto first = [t, x0](int i) { return std::max(0, i - t - 1 - x0); };
        const int top = std::min(rows, x0 + B + t + 1) - 1;
        const auto pausedFrom = [&](int j, double* out) {
            const int lo = first(j);
            if (lo < B)
                Leave(B - lo, 1 - survive_[j], &mass[at(j) + lo], out + lo);
            if (const int c = j - t - x0; c >= 0 && c < B)
                out[c] += (1 - survive_[j]) * waiting[c];
        };
        // The top node's pauses land by fromTop, apart from the others.
        std::fill(pausedTop.begin(), pausedTop.end(), 0.0);
        if (rows == N)
            pausedFrom(N - 1, pausedTop.data());
        std::fill(suffix.begin(), suffix.end(), 0.0);
        std::fill(sourceSuffix.begin(), sourceSuffix.end(), 0.0);
        std::fill(paused.begin(), paused.end(), 0.0);
        // The second pass: what paused again on node i pauses as from node i - 1 (from node 0
        // on node 0), since it has climbed only part of a step. Nodes 1 and 0 take theirs after
        // node 0's first pass, which adds to node 1's. The first pass of the next step writes
        // every entry of pausedAgain that this one reads.
        const auto secondPass = [&](int i) {
            const int lo = first(i);
            const double* source = &pausedAgain[at(i + 1)];
            SecondPass(B - lo, source + lo, (i >= 1 ? source - B : zero.data()) + lo, rho_[i], landing_[i],
                       i >= 1 ? remainder_[i - 1] : 0.0, i == N - 1 ? remainder_[i] : 0.0, sourceSuffix.data() + lo,
                       &mass[at(i)] + lo);
        };
        for (int i = top; i >= 0; --i) {
            const int lo = first(i);
            if (i >= 1 && i - 1 < N - 1)
                pausedFrom(i - 1, pausedBelow.data());
            if (i >= 2)
                BothPasses(B - lo, paused.data() + lo, pausedBelow.data() + lo, pausedTop.data() + lo, rho_[i], landing_[i],
                           remainder_[i - 1], fromTop_[i], survive_[i - 1], again_[i], suffix.data() + lo,
                           &pausedAgain[at(i)] + lo, &mass[at(i)] + lo, &mass[at(i - 1)] + lo, &pausedAgain[at(i + 1)] + lo,
                           i == N - 1 ? remainder_[i] : 0.0, sourceSuffix.data() + lo);
            else
                FirstPass(B - lo, paused.data() + lo, (i >= 1 ? pausedBelow.data() : zero.data()) + lo, pausedTop.data() + lo,
                          rho_[i], landing_[i], i >= 1 ? remainder_[i - 1] : 0.0, fromTop_[i], i >= 1 ? survive_[i - 1] : 0.0,
                          again_[i], suffix.data() + lo, &pausedAgain[at(i)] + lo, &mass[at(i)] + lo,
                          (i >= 1 ? &mass[at(i - 1)] : zero.data()) + lo);
            std::swap(paused, pausedBelow);
        }
        for (int c = 0; c < B; ++c)
            pausedAgain[at(1) + c] += pausedAgain[c];
        secondPass(1);
        secondPass(0);
        for (int c = 0; c < B; ++c)
            waiting[c] = x0 + c + t < N ? waiting[c] * survive_[x0 + c + t] : 0.0;
    }

    // Start by start, for the filter.
    block.rows = rows;
    block.paused.assign(static_cast<std::size_t>(B) * static_cast<std::size_t>(rows), 0.0);
    for (int i = 0; i < rows; ++i)
        for (int c = 0; c < B; ++c)
            block.paused[static_cast<std::size_t>(c) * static_cast<std::size_t>(rows) + static_cast<std::size_t>(i)] =
                mass[at(i) + static_cast<std::size_t>(c)];
    block.free = waiting;
    block.density.assign(block.paused.size(), 0.0);
    for (int c = 0; c < B; ++c) {
        const int edge = x0 + c + steps_, last = std::min(rows - 1, edge);
        const double* masses = &block.paused[static_cast<std::size_t>(c) * static_cast<std::size_t>(rows)];
        double* densities = &block.density[static_cast<std::size_t>(c) * static_cast<std::size_t>(rows)];
        for (int i = 0; i <= last; ++i) {
            if (i == 0 || i == edge) {
                densities[i] = 2 * masses[i];
                continue;
            }
            const double above = i < last ? masses[i + 1] : 0.0;
            densities[i] = std::max(masses[i] - (above - 2 * masses[i] + masses[i - 1]) / 12, 0.0);
        }
    }
}

} // namespace torvale::fit
