#include "TrialKernel.h"
#include "Uniform.h"

#include <benchmark/benchmark.h>

#include <cmath>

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

// The same arithmetic in plain doubles with no checks and no observer: the floor to compare with.
void BM_PlainLoop(benchmark::State& bench)
{
    const ModelParameters p = Defaults();
    std::uint32_t x = 12345;
    const auto next = [&x] {
        x = 134775813u * x + 1u;
        return x * 0x1p-32;
    };
    double carry = p.y0;
    bool first = true;
    for (auto _ : bench) {
        const double we = p.a1 / (p.c1 * p.M), de = p.a0 / p.c0;
        double asom = 0, subtotal = 0, y = first ? p.y0 : carry;
        first = false;
        while (asom < p.A) {
            double wterm = (1 - std::pow(next(), we)) * (1 / p.a1) * (p.M - y);
            y += p.a1 * wterm;
            asom += wterm;
            double yend = y;
            if (asom >= p.A) {
                yend -= (asom - p.A) * p.a1;
                carry = yend;
                wterm -= asom - p.A;
            }
            subtotal += wterm;
            const double dterm = (1 - std::pow(next(), de)) * (1 / p.a0) * y;
            y -= p.a0 * dterm;
            if (asom < p.A)
                subtotal += dterm;
        }
        benchmark::DoNotOptimize(subtotal);
    }
    bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_PlainLoop);

} // namespace
} // namespace torvale

BENCHMARK_MAIN();
