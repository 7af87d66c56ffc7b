#include "StandardDistributions.h"

#include <nlopt.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <numeric>

namespace torvale::fit {

namespace {

constexpr double Infinity = std::numeric_limits<double>::infinity();
const double LogTwoPi = std::log(2 * std::numbers::pi);

// The times standardised, x = mean + spread * u, so that every search below works on numbers of
// order one whatever the unit.
struct Standardised {
    std::vector<double> u;
    double mean = 0;
    double spread = 1;
    double Back(double value) const { return mean + spread * value; }
};

Standardised Standardise(const std::vector<double>& times)
{
    Standardised s;
    const double n = static_cast<double>(times.size());
    s.mean = std::accumulate(times.begin(), times.end(), 0.0) / n;
    double squares = 0;
    for (const double t : times)
        squares += (t - s.mean) * (t - s.mean);
    s.spread = std::sqrt(squares / n);
    s.u.reserve(times.size());
    for (const double t : times)
        s.u.push_back((t - s.mean) / s.spread);
    return s;
}

// The highest local maximum of f over [low, high] (on a grid, then by golden section between the
// grid point's neighbours); an end only where no maximum lies inside. Returns the point.
double ProfileMaximum(const std::function<double(double)>& f, double low, double high)
{
    constexpr int Points = 241;
    std::array<double, Points> x{};
    std::array<double, Points> y{};
    for (int i = 0; i < Points; ++i) {
        x[i] = low + (high - low) * i / (Points - 1);
        y[i] = f(x[i]);
    }
    int best = -1;
    for (int i = 1; i + 1 < Points; ++i)
        if (y[i] >= y[i - 1] && y[i] >= y[i + 1] && y[i] > -Infinity && (best < 0 || y[i] > y[best]))
            best = i;
    if (best < 0)
        return y[0] >= y[Points - 1] ? x[0] : x[Points - 1];
    double a = x[best - 1];
    double b = x[best + 1];
    const double ratio = (std::sqrt(5.0) - 1) / 2;
    double c = b - ratio * (b - a);
    double d = a + ratio * (b - a);
    double fc = f(c);
    double fd = f(d);
    for (int i = 0; i < 80 && b - a > 1e-12 * (1 + std::fabs(a)); ++i) {
        if (fc >= fd) {
            b = d;
            d = c;
            fd = fc;
            c = b - ratio * (b - a);
            fc = f(c);
        } else {
            a = c;
            c = d;
            fc = fd;
            d = a + ratio * (b - a);
            fd = f(d);
        }
    }
    const double m = fc >= fd ? c : d;
    return std::max(fc, fd) >= y[best] ? m : x[best];
}

// How far below the fastest time a shift may go, on the standardised scale: as log distances.
struct ShiftRange {
    double low;
    double high;
};

ShiftRange LogShiftRange(const Standardised& s, const std::vector<double>& times, double resolution)
{
    const auto [fastest, slowest] = std::minmax_element(times.begin(), times.end());
    const double range = (*slowest - *fastest) / s.spread;
    const double closest = std::max(resolution / 2 / s.spread, 1e-6 * range);
    return {std::log(closest), std::log(1e3 * range)};
}

// For a shifted distribution whose other two parameters have closed forms given the shift
// (moments: the shift and those two, on the standardised scale): the three at the highest
// maximum of the profile log-likelihood over the shift.
std::array<double, 3> ShiftedMaximum(const Standardised& s, const std::vector<double>& times, double resolution,
                                     const std::function<std::array<double, 3>(double)>& moments,
                                     const std::function<double(const std::array<double, 3>&)>& profile)
{
    const double fastest = *std::min_element(s.u.begin(), s.u.end());
    const auto at = [&](double logDistance) { return moments(fastest - std::exp(logDistance)); };
    const ShiftRange range = LogShiftRange(s, times, resolution);
    return at(ProfileMaximum([&](double logDistance) { return profile(at(logDistance)); }, range.low, range.high));
}

double Sum(const std::vector<double>& times, const std::function<double(double)>& logDensity)
{
    double sum = 0;
    for (const double t : times)
        sum += logDensity(t);
    return sum;
}

} // namespace

double LogScaledErfc(double z)
{
    // Below this erfc is still far from underflow and exact to its last digits.
    if (z < 25)
        return z * z + std::log(std::erfc(z));
    // The asymptotic series; its first omitted term is under 1e-13 here.
    const double w = 1 / (2 * z * z);
    const double series = 1 - w * (1 - 3 * w * (1 - 5 * w * (1 - 7 * w)));
    return std::log(series / (z * std::sqrt(std::numbers::pi)));
}

double ExGaussianLogDensity(double x, double mu, double sigma, double tau)
{
    if (!(sigma > 0 && tau > 0))
        return -Infinity;
    const double z = ((mu - x) / sigma + sigma / tau) / std::numbers::sqrt2;
    // The normal's exponent and the scaled erfc where erfc alone would underflow, the
    // exponential's where it cannot.
    if (z >= 0)
        return -std::log(tau) - (x - mu) * (x - mu) / (2 * sigma * sigma) + LogScaledErfc(z) - std::numbers::ln2;
    return -std::log(tau) + (mu - x) / tau + sigma * sigma / (2 * tau * tau) + std::log(std::erfc(z) / 2);
}

double LognormalLogDensity(double x, double shift, double mu, double sigma)
{
    if (!(x > shift && sigma > 0))
        return -Infinity;
    const double y = std::log(x - shift);
    return -y - std::log(sigma) - LogTwoPi / 2 - (y - mu) * (y - mu) / (2 * sigma * sigma);
}

double WaldLogDensity(double x, double shift, double mu, double lambda)
{
    if (!(x > shift && mu > 0 && lambda > 0))
        return -Infinity;
    const double y = x - shift;
    return (std::log(lambda) - LogTwoPi - 3 * std::log(y)) / 2 - lambda * (y - mu) * (y - mu) / (2 * mu * mu * y);
}

StandardFit FitLognormal(const std::vector<double>& times, double resolution)
{
    const Standardised s = Standardise(times);
    const double n = static_cast<double>(s.u.size());
    // Given the shift, the log's mean and spread have their closed forms.
    const auto [shift, mean, sd] = ShiftedMaximum(
        s, times, resolution,
        [&](double shift) {
            double mean = 0;
            for (const double u : s.u)
                mean += std::log(u - shift);
            mean /= n;
            double squares = 0;
            for (const double u : s.u)
                squares += (std::log(u - shift) - mean) * (std::log(u - shift) - mean);
            return std::array<double, 3>{shift, mean, std::sqrt(squares / n)};
        },
        [&](const std::array<double, 3>& m) {
            return m[2] > 0 ? -n * m[1] - n * std::log(m[2]) - n * (LogTwoPi + 1) / 2 : -Infinity;
        });
    StandardFit fit;
    fit.parameters = {s.Back(shift), mean + std::log(s.spread), sd};
    fit.logLikelihood = Sum(times, [&](double t) { return LognormalLogDensity(t, fit.parameters[0], fit.parameters[1], fit.parameters[2]); });
    return fit;
}

StandardFit FitWald(const std::vector<double>& times, double resolution)
{
    const Standardised s = Standardise(times);
    const double n = static_cast<double>(s.u.size());
    // Given the shift, the mean and the shape have their closed forms.
    const auto [shift, mean, lambda] = ShiftedMaximum(
        s, times, resolution,
        [&](double shift) {
            double mean = 0;
            double inverse = 0;
            for (const double u : s.u) {
                mean += u - shift;
                inverse += 1 / (u - shift);
            }
            mean /= n;
            return std::array<double, 3>{shift, mean, 1 / (inverse / n - 1 / mean)};
        },
        [&](const std::array<double, 3>& m) {
            if (!(m[2] > 0 && std::isfinite(m[2])))
                return -Infinity;
            double logs = 0;
            for (const double u : s.u)
                logs += std::log(u - m[0]);
            return n * (std::log(m[2]) - LogTwoPi - 1) / 2 - 1.5 * logs;
        });
    StandardFit fit;
    fit.parameters = {s.Back(shift), mean * s.spread, lambda * s.spread};
    fit.logLikelihood = Sum(times, [&](double t) { return WaldLogDensity(t, fit.parameters[0], fit.parameters[1], fit.parameters[2]); });
    return fit;
}

StandardFit FitExGaussian(const std::vector<double>& times)
{
    const Standardised s = Standardise(times);
    const auto [fastest, slowest] = std::minmax_element(s.u.begin(), s.u.end());
    // On the standardised scale: mu, log sigma, log tau.
    const auto negative = [&](const std::vector<double>& v) {
        double sum = 0;
        for (const double u : s.u)
            sum += ExGaussianLogDensity(u, v[0], std::exp(v[1]), std::exp(v[2]));
        return std::isfinite(sum) ? -sum : 1e300;
    };
    nlopt::opt opt(nlopt::LN_BOBYQA, 3);
    opt.set_lower_bounds({*fastest - 10, std::log(1e-4), std::log(1e-4)});
    opt.set_upper_bounds({*slowest, std::log(10.0), std::log(10.0)});
    opt.set_min_objective(
        [](unsigned, const double* x, double*, void* data) {
            const auto& f = *static_cast<const decltype(negative)*>(data);
            return f(std::vector<double>(x, x + 3));
        },
        const_cast<void*>(static_cast<const void*>(&negative)));
    opt.set_xtol_rel(1e-10);
    opt.set_ftol_abs(1e-10);
    opt.set_maxeval(3000);
    opt.set_initial_step({0.1, 0.1, 0.1});
    std::vector<double> best;
    double bestValue = Infinity;
    const auto search = [&](std::vector<double> x) {
        double value = Infinity;
        try {
            opt.optimize(x, value);
        } catch (const std::exception&) {
            value = negative(x); // a round-off stop keeps the point reached
        }
        if (value < bestValue) {
            bestValue = value;
            best = x;
        }
    };
    // Starts that give the exponential a fifth to four fifths of the spread (the mean is 0 and
    // the spread 1 here), then again from the best point.
    for (const double share : {0.2, 0.5, 0.8}) {
        const double tau = share;
        search({-tau, std::log(std::sqrt(1 - tau * tau)), std::log(tau)});
    }
    search(best);
    StandardFit fit;
    fit.parameters = {s.Back(best[0]), std::exp(best[1]) * s.spread, std::exp(best[2]) * s.spread};
    fit.logLikelihood = Sum(times, [&](double t) { return ExGaussianLogDensity(t, fit.parameters[0], fit.parameters[1], fit.parameters[2]); });
    return fit;
}

std::array<StandardFit, StandardCount> FitStandards(const std::vector<double>& times, double resolution)
{
    return {FitExGaussian(times), FitLognormal(times, resolution), FitWald(times, resolution)};
}

} // namespace torvale::fit
