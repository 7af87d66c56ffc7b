#include "GridMoves.h"
#include "VectorClones.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

namespace torvale::fit::detail {
namespace {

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

} // namespace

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

} // namespace torvale::fit::detail
