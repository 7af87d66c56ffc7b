#pragma once

#include <array>
#include <limits>
#include <string_view>
#include <vector>

namespace torvale::fit {

// The three-parameter distributions reaction times are commonly described by, each fitted by
// maximum likelihood to the same times as the model: a yardstick for whether the model describes
// them at all.
enum class Standard { ExGaussian, Lognormal, Wald };
inline constexpr std::size_t StandardCount = 3;
// As the CSV's columns name them, and as a sentence does.
inline constexpr std::array<std::string_view, StandardCount> StandardNames = {"exgauss", "lognormal", "wald"};
inline constexpr std::array<std::string_view, StandardCount> StandardLabels = {"an ex-Gaussian", "a shifted lognormal",
                                                                               "a shifted Wald"};
inline constexpr int StandardParameters = 3;

struct StandardFit {
    // Ex-Gaussian: mu, sigma and tau of the normal and the exponential; shifted lognormal: the
    // shift, and the mean and standard deviation of the log of the time past it; shifted Wald:
    // the shift, and the mean and shape (lambda) of the time past it.
    std::array<double, 3> parameters{};
    double logLikelihood = std::numeric_limits<double>::quiet_NaN(); // of densities in the times' unit

    double Aic() const { return 2.0 * StandardParameters - 2.0 * logLikelihood; }
};

// log(exp(z^2) erfc(z)) for z >= 0, finite where erfc(z) itself underflows.
double LogScaledErfc(double z);

// Log-densities; -infinity outside the support.
double ExGaussianLogDensity(double x, double mu, double sigma, double tau);
double LognormalLogDensity(double x, double shift, double mu, double sigma);
double WaldLogDensity(double x, double shift, double mu, double lambda);

// Maximum-likelihood fits to times (at least three, not all alike). The shifts stay at least
// half the clock's resolution below the fastest time (a millionth of the times' spread when they
// are exact), where the lognormal's likelihood would otherwise grow without bound.
StandardFit FitExGaussian(const std::vector<double>& times);
StandardFit FitLognormal(const std::vector<double>& times, double resolution);
StandardFit FitWald(const std::vector<double>& times, double resolution);

// All three, in Standard's order.
std::array<StandardFit, StandardCount> FitStandards(const std::vector<double>& times, double resolution);

} // namespace torvale::fit
