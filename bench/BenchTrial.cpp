#include "BlockVariates.h"
#include "Simd.h"
#include "TrialKernel.h"
#include "Uniform.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace torvale {
namespace {

struct SilentObserver {
    void Point(Series, double, double) {}
    void WorkLine(const TrialState&) {}
    void DecayLine(const TrialState&) {}
};

ModelParameters Defaults()
{
    return {5, 1, 1, 0.5, 0.5, 10, 5};
}

// One series of reactions through the checked trial, as the window computes them.
void BM_TrialKernel(benchmark::State& bench)
{
    const ModelParameters params = Defaults();
    const TrialConstants constants = TrialConstants::From(params);
    TrialState state;
    state.ReactionNumber = 1;
    Lcg32 generator(12345);
    SilentObserver observer;
    for (auto _ : bench) {
        SimulateTrial(params, constants, state, generator, observer);
        ++state.ReactionNumber;
        benchmark::DoNotOptimize(state.Subtotal);
    }
    bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_TrialKernel);

// The same arithmetic as a plain C loop: doubles, the C library's pow, no checks, no observer.
// The parameters are read at run time, so that nothing folds into constants.
template <bool WithPowers>
void PlainLoop(benchmark::State& bench)
{
    ModelParameters p = Defaults();
    benchmark::DoNotOptimize(&p);
    benchmark::ClobberMemory();
    std::uint32_t x = 12345;
    const auto next = [&x] {
        x = 134775813u * x + 1u;
        return x * 0x1p-32;
    };
    const double we = p.a1 / (p.c1 * p.M), de = p.a0 / p.c0;
    const auto power = [](double u, double e) { return WithPowers ? std::pow(u, e) : u; };
    double carry = p.y0;
    bool first = true;
    for (auto _ : bench) {
        double asom = 0, subtotal = 0, y = first ? p.y0 : carry;
        first = false;
        while (asom < p.A) {
            double wterm = (1 - power(next(), we)) * (1 / p.a1) * (p.M - y);
            y += p.a1 * wterm;
            asom += wterm;
            double yend = y;
            if (asom >= p.A) {
                yend -= (asom - p.A) * p.a1;
                carry = yend;
                wterm -= asom - p.A;
            }
            subtotal += wterm;
            const double dterm = (1 - power(next(), de)) * (1 / p.a0) * y;
            y -= p.a0 * dterm;
            if (asom < p.A)
                subtotal += dterm;
        }
        benchmark::DoNotOptimize(subtotal);
    }
    bench.SetItemsProcessed(bench.iterations());
}

void BM_PlainLoop(benchmark::State& bench)
{
    PlainLoop<true>(bench);
}
BENCHMARK(BM_PlainLoop);

// The plain loop with the powers taken away: the floor of the recurrence itself.
void BM_PlainLoopWithoutPowers(benchmark::State& bench)
{
    PlainLoop<false>(bench);
}
BENCHMARK(BM_PlainLoopWithoutPowers);

// The vector power on each path the processor has, per value.
void BM_PowerBlock(benchmark::State& bench, const char* path)
{
    if (const auto refused = simd::Force(path)) {
        bench.SkipWithError(refused->c_str());
        return;
    }
    std::vector<double> u(1024);
    Lcg32 generator(12345);
    for (double& x : u)
        x = generator.Next();
    std::vector<double> out(u.size());
    for (auto _ : bench) {
        PowerBlock(u.data(), 0.2, out.data(), u.size());
        benchmark::DoNotOptimize(out.data());
    }
    simd::Force("");
    bench.SetItemsProcessed(bench.iterations() * static_cast<std::int64_t>(u.size()));
}
BENCHMARK_CAPTURE(BM_PowerBlock, avx512, "avx512");
BENCHMARK_CAPTURE(BM_PowerBlock, avx2, "avx2");
BENCHMARK_CAPTURE(BM_PowerBlock, scalar, "scalar");

void BM_CLibraryPow(benchmark::State& bench)
{
    std::vector<double> u(1024);
    Lcg32 generator(12345);
    for (double& x : u)
        x = generator.Next();
    double e = 0.2;
    benchmark::DoNotOptimize(&e);
    std::vector<double> out(u.size());
    for (auto _ : bench) {
        for (std::size_t i = 0; i < u.size(); ++i)
            out[i] = std::pow(u[i], e);
        benchmark::DoNotOptimize(out.data());
    }
    bench.SetItemsProcessed(bench.iterations() * static_cast<std::int64_t>(u.size()));
}
BENCHMARK(BM_CLibraryPow);

} // namespace
} // namespace torvale


namespace torvale {
namespace {

// The passes of one series with every variate made and powered beforehand: what a long series
// costs when only the passes, which wait on each other, remain.
void BM_PassesOfPreparedVariates(benchmark::State& bench)
{
    ModelParameters p = {5, 1, 1, 0.5, 0.5, 10, 5};
    benchmark::DoNotOptimize(&p);
    const std::size_t n = 1 << 22;
    std::vector<double> w(n), d(n);
    {
        BlockVariates phases(12345, TrialConstants::From(p));
        for (std::size_t i = 0; i < n; ++i) {
            w[i] = phases.Work();
            d[i] = phases.Decay();
        }
    }
    std::size_t i = 0;
    double carry = p.y0;
    std::int64_t items = 0;
    for (auto _ : bench) {
        double asom = 0, subtotal = 0, y = carry;
        while (asom < p.A) {
            double wterm = (1 - w[i]) * (1 / p.a1) * (p.M - y);
            y += p.a1 * wterm;
            asom += wterm;
            double yend = y;
            if (asom >= p.A) {
                yend -= (asom - p.A) * p.a1;
                carry = yend;
                wterm -= asom - p.A;
            }
            subtotal += wterm;
            const double dterm = (1 - d[i]) * (1 / p.a0) * y;
            y -= p.a0 * dterm;
            if (asom < p.A)
                subtotal += dterm;
            i = (i + 1) & (n - 1);
        }
        benchmark::DoNotOptimize(subtotal);
        ++items;
    }
    bench.SetItemsProcessed(items);
}
BENCHMARK(BM_PassesOfPreparedVariates);

} // namespace
} // namespace torvale

BENCHMARK_MAIN();
