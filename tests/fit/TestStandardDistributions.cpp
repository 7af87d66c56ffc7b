/*
 * Checks the ex-Gaussian, shifted lognormal and shifted Wald log densities, the fits built on
 * them, and the sentence in which a fit result reports its state. The densities are held against
 * reference values and integrated, and the recovery test then uses the same functions to score the
 * true parameters against the fitted ones. Samples come from fixed seeds. The status test runs no
 * fit: it fills a result by hand and reads back its text.
 */
#include "Fit.h"
#include "StandardDistributions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace {

using namespace torvale::fit;

// Far out in a tail exp and erfc leave the range of a double, so a density computed first and
// logged afterwards would give minus infinity. The cases ask for the finite logarithm there, and
// near the limits where sigma or tau is tiny.
TEST(StandardDistributions, LogDensitiesHoldWhereTheirTermsUnderflow)
{
    // Reference values to 17 digits at 50-digit precision.
    struct Case {
        double x, mu, sigma, tau, expected;
    };
    for (const Case& c : std::vector<Case>{
             {0.5, 0, 1, 1, -1.1759117615936186},
             {-40, 0, 1, 1, -804.63310460177462},         // erfc(29) underflows
             {-400, 0, 0.5, 2, -320008.29701145413},      // and erfc(566)
             {500, 0, 1, 0.01, -44995.394829814011},      // exp(mu - x) / tau far below the normal
             {0, 0, 1, 1e-3, -0.91893953320217275},       // all but a normal
             {2, 1, 1e-3, 1, -0.9999995},                 // all but an exponential
             {1000, 0, 1, 1, -999.5}}) {
        SCOPED_TRACE(c.x);
        // The tolerance is relative for large values and absolute below 1: about 3.2e-7 at
        // -320008.3, but 1e-12 at -0.92.
        EXPECT_NEAR(ExGaussianLogDensity(c.x, c.mu, c.sigma, c.tau), c.expected, 1e-12 * std::max(1.0, std::fabs(c.expected)));
    }
    // The function is log(exp(z * z) * erfc(z)): at z = 1 erfc is 0.1573, whose logarithm -1.8496
    // plus 1 gives -0.8496. At 100 and 1e4 erfc is zero in a double and exp(z * z) infinite, so
    // the product cannot be formed directly.
    for (const auto& [z, expected] : std::vector<std::pair<double, double>>{
             {0, 0}, {1, -0.84960550993324825}, {24.9, -3.7880375655744426}, {25, -3.7920391740716854},
             {26, -3.8311997631942303}, {100, -5.1775851226643326}, {1e4, -9.7827053199008828}})
        EXPECT_NEAR(LogScaledErfc(z), expected, 1e-12) << z;

    // A time at or below the shift has density zero, and sigma = 0 is answered the same way. Exact
    // comparison works because equal infinities compare equal, while their difference is NaN.
    EXPECT_EQ(LognormalLogDensity(1, 1, 0, 1), -INFINITY);
    EXPECT_EQ(WaldLogDensity(0.5, 1, 1, 1), -INFINITY);
    EXPECT_EQ(ExGaussianLogDensity(1, 0, 0, 1), -INFINITY);
}

TEST(StandardDistributions, DensitiesIntegrateToOne)
{
    // The lognormal and the Wald start at their shift of 2, so the grid's points up to there
    // contribute exp(-infinity) = 0.
    const std::vector<std::pair<const char*, std::function<double(double)>>> densities = {
        {"ex-Gaussian", [](double x) { return ExGaussianLogDensity(x, 3, 0.5, 2); }},
        {"ex-Gaussian, narrow normal", [](double x) { return ExGaussianLogDensity(x, 3, 0.01, 2); }},
        {"lognormal", [](double x) { return LognormalLogDensity(x, 2, 0.5, 0.6); }},
        {"Wald", [](double x) { return WaldLogDensity(x, 2, 1.5, 3); }},
    };
    for (const auto& [name, logDensity] : densities) {
        // Simpson's rule on [0, 60] with steps far finer than any of these shapes.
        constexpr int Steps = 600000;
        const double h = 60.0 / Steps;
        double sum = 0;
        for (int i = 0; i <= Steps; ++i) {
            const double w = i == 0 || i == Steps ? 1 : i % 2 ? 4 : 2;
            sum += w * std::exp(logDensity(i * h));
        }
        // Cutting off at 60 costs far less than the tolerance: the ex-Gaussian's tail beyond it is
        // about exp(-57 / 2), or 4e-13.
        EXPECT_NEAR(sum * h / 3, 1.0, 1e-6) << name;
    }
}

// Times drawn from each distribution come back as their parameters, at a likelihood at least
// that of the truth; in another unit, the same fit with every time-like parameter scaled.
TEST(StandardDistributions, FitsRecoverTheirOwnDistributionsInAnyUnit)
{
    std::mt19937_64 random(2026);
    std::normal_distribution<double> normal;
    std::exponential_distribution<double> exponential;
    const std::size_t n = 10000;
    struct Case {
        Standard kind;
        std::array<double, 3> truth;
        std::function<double()> draw;
        std::array<double, 3> tolerance;
    };
    const std::vector<Case> cases = {
        {Standard::ExGaussian, {0.4, 0.05, 0.15}, [&] { return 0.4 + 0.05 * normal(random) + 0.15 * exponential(random); },
         {0.005, 0.005, 0.006}},
        {Standard::Lognormal, {0.25, -1.5, 0.5}, [&] { return 0.25 + std::exp(-1.5 + 0.5 * normal(random)); },
         {0.02, 0.1, 0.03}},
        {Standard::Wald, {0.2, 0.3, 0.9},
         [&] {
             // Michael, Schucany and Haas's transformation of a normal draw.
             const double mu = 0.3, lambda = 0.9;
             const double g = normal(random);
             const double y = g * g;
             // x is the smaller root belonging to y and mu * mu / x the larger; taking x with
             // probability mu / (mu + x) mixes them rightly. At g = 0 both are mu = 0.3, and the
             // draw is 0.2 + 0.3 = 0.5.
             const double x = mu + mu * mu * y / (2 * lambda) - mu / (2 * lambda) * std::sqrt(4 * mu * lambda * y + mu * mu * y * y);
             return 0.2 + (std::uniform_real_distribution<double>()(random) <= mu / (mu + x) ? x : mu * mu / x);
         },
         {0.02, 0.02, 0.15}},
    };
    const auto fitted = [](Standard kind, const std::vector<double>& times) {
        return kind == Standard::ExGaussian ? FitExGaussian(times)
            : kind == Standard::Lognormal   ? FitLognormal(times, 0)
                                            : FitWald(times, 0);
    };
    const auto logDensity = [](Standard kind, double x, const std::array<double, 3>& p) {
        return kind == Standard::ExGaussian ? ExGaussianLogDensity(x, p[0], p[1], p[2])
            : kind == Standard::Lognormal   ? LognormalLogDensity(x, p[0], p[1], p[2])
                                            : WaldLogDensity(x, p[0], p[1], p[2]);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(StandardNames[static_cast<std::size_t>(c.kind)]);
        std::vector<double> times(n);
        for (double& t : times)
            t = c.draw();
        const StandardFit fit = fitted(c.kind, times);
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_NEAR(fit.parameters[i], c.truth[i], c.tolerance[i]) << i;
        double atTruth = 0;
        for (const double t : times)
            atTruth += logDensity(c.kind, t, c.truth);
        // The truth is one of the candidates, so a fit that reached the maximum cannot score
        // lower. Twice the gain is roughly chi-square with three degrees of freedom, which makes a
        // gain of 10 very unlikely by chance.
        EXPECT_GE(fit.logLikelihood, atTruth);
        EXPECT_LT(fit.logLikelihood, atTruth + 10); // about 1.5 for three parameters

        std::vector<double> inMilliseconds = times;
        for (double& t : inMilliseconds)
            t *= 1000;
        const StandardFit ms = fitted(c.kind, inMilliseconds);
        // Stretching the times by 1000 divides each density by 1000, so each time costs log(1000)
        // = 6.908, about 69078 over the 10000 times.
        EXPECT_NEAR(ms.logLikelihood, fit.logLikelihood - n * std::log(1000.0), 1e-6 * n);
        const bool logScale = c.kind == Standard::Lognormal;
        EXPECT_NEAR(ms.parameters[0], 1000 * fit.parameters[0], 1e-4 * std::fabs(1000 * fit.parameters[0]));
        // The lognormal's second parameter is a mean of logarithms, so the unit adds log(1000) to
        // it: about -1.5 becomes 5.41. Its third, a spread of logarithms, stays as it is, while
        // the Wald's lambda scales like a time.
        EXPECT_NEAR(ms.parameters[1], logScale ? fit.parameters[1] + std::log(1000.0) : 1000 * fit.parameters[1],
                    1e-4 * std::fabs(ms.parameters[1]));
        EXPECT_NEAR(ms.parameters[2], logScale ? fit.parameters[2] : 1000 * fit.parameters[2], 1e-4 * ms.parameters[2]);
    }
}

// The lognormal's likelihood grows without bound as its shift nears the fastest time; the fit
// keeps to the interior maximum, and half the clock's step below the fastest rounded time.
TEST(StandardDistributions, ShiftsStayBelowTheFastestTime)
{
    std::mt19937_64 random(7);
    std::normal_distribution<double> normal;
    for (const double resolution : {0.0, 0.01}) {
        std::vector<double> times;
        for (int i = 0; i < 30; ++i) {
            const double t = 0.3 + std::exp(-1 + 0.4 * normal(random));
            times.push_back(resolution > 0 ? std::round(t / resolution) * resolution : t);
        }
        // Several at the fastest, as a clock makes them.
        const double fastest = *std::min_element(times.begin(), times.end());
        times.push_back(fastest);
        times.push_back(fastest);
        const auto fits = FitStandards(times, resolution);
        for (const StandardFit& fit : fits)
            EXPECT_TRUE(std::isfinite(fit.logLikelihood)) << resolution;
        // The ex-Gaussian is left out because its first parameter is the normal's mean, not a
        // lower limit on the times. With a step of 0.01 and a fastest time of 0.45 the shift may
        // reach 0.445; with exact times the fastest itself bounds it.
        for (const Standard shifted : {Standard::Lognormal, Standard::Wald})
            EXPECT_LE(fits[static_cast<std::size_t>(shifted)].parameters[0], fastest - resolution / 2 + 1e-12) << resolution;
    }
}

// Each warning in its own words, joined by "; " (which no warning holds, so that Python can
// split them again).
TEST(FitStatus, CarriesEveryWarningInPlainWords)
{
    struct Case {
        double model;                   // log-likelihood, of 7 estimated parameters
        std::array<double, 3> standard; // of 3 each
        std::size_t reactions;
        std::vector<std::string> atBounds;
        const char* status;
        double finerGrid = std::numeric_limits<double>::quiet_NaN(); // the log-likelihood at twice the cells
    };
    // AIC is twice the parameters less twice the log-likelihood. In the third row the model has 14
    // + 2000 = 2014 and the lognormal 6 + 1980 = 1986, hence 28; the Wald, at 1994.4, also beats
    // the model, but the best alone is named. In the second row the ex-Gaussian's 2012 is only 2
    // better and raises no warning. The last two rows drop by 1.9, within the allowed 3, and by
    // 3.5678, printed as 3.6.
    for (const Case& c : std::vector<Case>{
             {-1000, {-1100, -1050, -1200}, 1000, {}, "converged"},
             {-1000, {-1003, -1050, -1200}, 1000, {}, "converged"}, // 2 AIC units worse: about as well
             {-1000, {-1100, -990, -994.2}, 1000, {},
              "converged with warnings: the model fits worse than a shifted lognormal by 28 AIC units"},
             {-1000, {-1100, -1050, -1200}, 99, {"k1"},
              "converged with warnings: only 99 reactions, fewer than 100: the estimates are rough; "
              "k1 lies on an edge of the search's range: a better fit may lie beyond it"},
             {-1000, {-1100, -1050, -1200}, 1, {"k1", "a0/M", "y0/M"},
              "converged with warnings: only 1 reaction, fewer than 100: the estimates are rough; "
              "k1, a0/M and y0/M lie on an edge of the search's range: a better fit may lie beyond it"},
             {-1000, {-1100, -1050, -1200}, 1000, {}, "converged", -1001.9},
             {-1000, {-1100, -1050, -1200}, 1000, {},
              "converged with warnings: on a grid of twice the cells the log-likelihood at the estimate is 3.6 "
              "lower, more than the 3 an interval allows: the estimate may rest on the grid's error",
              -1003.5678},
         }) {
        FitResult fit;
        fit.likelihood.emplace();
        fit.likelihood->logLikelihood = c.model;
        fit.likelihood->finerGrid = c.finerGrid;
        fit.likelihood->freeParameters = 7;
        fit.reactions = c.reactions;
        fit.atBounds = c.atBounds;
        fit.standards.emplace();
        for (std::size_t i = 0; i < StandardCount; ++i)
            (*fit.standards)[i].logLikelihood = c.standard[i];
        EXPECT_EQ(fit.Status(), c.status);
        // The features have no likelihood to compare with the standard distributions; where no
        // reactions tie, they say what that leaves of A.
        fit.likelihood.reset();
        EXPECT_EQ(fit.Status().find("AIC"), std::string::npos);
        fit.aFromShape = true;
        EXPECT_NE(fit.Status().find("no reactions tie at the fastest, so A and a1/a0 rest on the shape of the distribution "
                                    "alone and are weakly determined"),
                  std::string::npos);
        // aFromShape stays set, so the undecided ranges must be reported in spite of it. They are
        // printed to six significant digits: 6.057741 appears as 6.05774.
        fit.undecidedA = Undecided{{6.057741, 12.63033}, {0.0579268, 1.77697}};
        EXPECT_NE(fit.Status().find("no reactions tie at the fastest, and the data do not decide A: A from 6.05774 to "
                                    "12.6303, a1/a0 from 0.0579268 to 1.77697, fit as well"),
                  std::string::npos);
        // A failure replaces the warnings: the row's edges and the flags above are still set, yet
        // the text must be exactly this.
        fit.outcome = torvale::Outcome::Failure("why");
        EXPECT_EQ(fit.Status(), "failed: why");
    }
}

} // namespace
