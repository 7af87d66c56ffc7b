#include "TopQuadratic.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace torvale::fit::detail {
namespace {

// The likelihood near its top, as a quadratic fitted by least squares to the points the search
// visited within RidgeWindow of the top: a fit from many points smooths over the grid's small
// steps and the walls of reactions that exact times make lapses, which finite differences would
// read as curvature.
constexpr double RidgeWindow = 8;

std::vector<double> Solved(std::vector<std::vector<double>> a, std::vector<double> b)
{
    const std::size_t n = b.size();
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t pivot = k;
        for (std::size_t i = k + 1; i < n; ++i)
            if (std::fabs(a[i][k]) > std::fabs(a[pivot][k]))
                pivot = i;
        if (!(std::fabs(a[pivot][k]) > 1e-12))
            return {};
        std::swap(a[k], a[pivot]);
        std::swap(b[k], b[pivot]);
        for (std::size_t i = k + 1; i < n; ++i) {
            const double f = a[i][k] / a[k][k];
            for (std::size_t j = k; j < n; ++j)
                a[i][j] -= f * a[k][j];
            b[i] -= f * b[k];
        }
    }
    std::vector<double> x(n);
    for (std::size_t k = n; k-- > 0;) {
        double sum = b[k];
        for (std::size_t j = k + 1; j < n; ++j)
            sum -= a[k][j] * x[j];
        x[k] = sum / a[k][k];
    }
    return x;
}

// The quadratic fitted to the visits near the top: in steps of the coordinates from best, the
// gradient and the Hessian; none where too few points lie near the top or it cannot be solved.
struct Quadratic {
    std::vector<double> gradient;
    std::vector<std::vector<double>> hessian;
};

std::optional<Quadratic> FittedQuadratic(const Search& search, const Point& best, double top,
                                         const std::vector<std::size_t>& moving)
{
    const std::size_t d = moving.size();
    const std::size_t terms = 1 + d + d * (d + 1) / 2;
    std::vector<std::vector<double>> normal(terms, std::vector<double>(terms, 0.0));
    std::vector<double> right(terms, 0.0), row(terms);
    std::size_t used = 0;
    for (const Visit& v : search.Visits()) {
        if (!(v.logLikelihood > top - RidgeWindow))
            continue;
        const Point x = search.At(v);
        std::size_t k = 0;
        row[k++] = 1;
        std::vector<double> z(d);
        for (std::size_t i = 0; i < d; ++i)
            row[k++] = z[i] = (x[moving[i]] - best[moving[i]]) / search.InitialStep(moving[i]);
        for (std::size_t i = 0; i < d; ++i)
            for (std::size_t j = i; j < d; ++j)
                row[k++] = z[i] * z[j];
        for (std::size_t i = 0; i < terms; ++i) {
            right[i] += row[i] * v.logLikelihood;
            for (std::size_t j = 0; j < terms; ++j)
                normal[i][j] += row[i] * row[j];
        }
        ++used;
    }
    if (used < 2 * terms)
        return std::nullopt;
    const std::vector<double> q = Solved(normal, right);
    if (q.empty())
        return std::nullopt;
    Quadratic quadratic;
    quadratic.gradient.assign(q.begin() + 1, q.begin() + 1 + static_cast<std::ptrdiff_t>(d));
    quadratic.hessian.assign(d, std::vector<double>(d));
    std::size_t k = 1 + d;
    for (std::size_t i = 0; i < d; ++i)
        for (std::size_t j = i; j < d; ++j) {
            quadratic.hessian[i][j] = quadratic.hessian[j][i] = i == j ? 2 * q[k] : q[k];
            ++k;
        }
    return quadratic;
}

} // namespace

std::optional<Point> QuadraticTop(const Search& search, const Point& best, double top, const std::vector<std::size_t>& moving)
{
    const auto quadratic = FittedQuadratic(search, best, top, moving);
    if (!quadratic)
        return std::nullopt;
    std::vector<double> minus(quadratic->gradient.size());
    for (std::size_t i = 0; i < minus.size(); ++i)
        minus[i] = -quadratic->gradient[i];
    const std::vector<double> z = Solved(quadratic->hessian, minus);
    if (z.empty())
        return std::nullopt;
    double rise = 0; // of the quadratic at its stationary point: positive at a maximum
    for (std::size_t i = 0; i < z.size(); ++i)
        rise += 0.5 * quadratic->gradient[i] * z[i];
    if (!(rise > 0))
        return std::nullopt;
    Point x = best;
    for (std::size_t i = 0; i < z.size(); ++i) {
        const std::size_t c = moving[i];
        x[c] = std::clamp(best[c] + std::clamp(z[i], -4.0, 4.0) * search.InitialStep(c), search.Lower(c), search.Upper(c));
    }
    return x;
}

std::array<std::array<double, CoordinateCount>, CoordinateCount> RidgeSlopes(const Search& search, const Point& best,
                                                                            double top, const std::vector<std::size_t>& moving)
{
    std::array<std::array<double, CoordinateCount>, CoordinateCount> slopes{};
    const std::size_t d = moving.size();
    const auto quadratic = FittedQuadratic(search, best, top, moving);
    if (!quadratic)
        return slopes;
    const auto& H = quadratic->hessian;
    for (std::size_t c = 0; c < d; ++c) {
        std::vector<std::vector<double>> others;
        std::vector<double> coupling;
        for (std::size_t i = 0; i < d; ++i) {
            if (i == c)
                continue;
            std::vector<double> r;
            for (std::size_t j = 0; j < d; ++j)
                if (j != c)
                    r.push_back(H[i][j]);
            others.push_back(r);
            coupling.push_back(-H[i][c]);
        }
        const std::vector<double> move = Solved(others, coupling);
        if (move.empty())
            continue;
        for (std::size_t i = 0, m = 0; i < d; ++i) {
            if (i == c)
                continue;
            // Back from steps to coordinates; a slope beyond a few steps a step is no ridge to trust.
            const double slope = std::clamp(move[m++], -4.0, 4.0);
            slopes[moving[c]][moving[i]] = slope * search.InitialStep(moving[i]) / search.InitialStep(moving[c]);
        }
    }
    return slopes;
}

} // namespace torvale::fit::detail
