#include "TrialKernel.h"
#include "Uniform.h"

#include <benchmark/benchmark.h>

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
    TrialState state;
    state.ReactionNumber = 1;
    Lcg32 generator(12345);
    SilentObserver observer;
    for (auto _ : bench) {
        SimulateTrial(params, state, generator, observer);
        ++state.ReactionNumber;
        benchmark::DoNotOptimize(state.Subtotal);
    }
    bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_TrialKernel);

} // namespace
} // namespace torvale

BENCHMARK_MAIN();
