/*
 * Seeded random draws, a correlation coefficient, and a parallel loop whose threads take job
 * indices from one shared counter.
 */
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <thread>
#include <vector>

namespace torvale::study {

// The same numbers on every platform: the engine is specified, the scaling is ours.
struct Draw {
    std::mt19937_64 engine;
    explicit Draw(std::uint64_t seed) : engine(seed) {}
    // The top 53 bits become a fraction from 0 up to, but not including, 1; a fraction of 0.25
    // between 2 and 6 gives 3.
    double Uniform(double low, double high) { return low + (high - low) * ((engine() >> 11) * 0x1p-53); }
    // Both bounds must be positive.
    double LogUniform(double low, double high) { return std::exp(Uniform(std::log(low), std::log(high))); }
};

// y needs at least as many values as x; empty input gives NaN.
inline double Correlation(const std::vector<double>& x, const std::vector<double>& y)
{
    const auto n = static_cast<double>(x.size());
    double mx = 0, my = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        mx += x[i] / n;
        my += y[i] / n;
    }
    double sxy = 0, sxx = 0, syy = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sxy += (x[i] - mx) * (y[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
        syy += (y[i] - my) * (y[i] - my);
    }
    return sxy / std::sqrt(sxx * syy);
}

// job(0) ... job(count - 1), spread over every core.
inline void OnEveryCore(std::size_t count, const std::function<void(std::size_t)>& job)
{
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        // fetch_add returns the old value, so no index runs twice.
        for (std::size_t i; (i = next.fetch_add(1)) < count;)
            job(i);
    };
    // Declared after next and work, so its joining destructor runs before they go.
    std::vector<std::jthread> workers;
    for (unsigned t = 1; t < std::max(1u, std::thread::hardware_concurrency()); ++t)
        workers.emplace_back(work);
    work();
}

} // namespace torvale::study
