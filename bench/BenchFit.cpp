#include "Fit.h"
#include "SimulateLike.h"

#include <benchmark/benchmark.h>

namespace torvale::fit {
namespace {

// One participant of 1,000 reactions in 10 series of 100, fitted with the default settings on
// one core.
void BM_FitOneParticipant(benchmark::State& state)
{
    const auto series = SimulateLike({5, 1, 1, 0.5, 0.5, 10, 5}, std::vector<std::size_t>(10, 100), 99, 1'000'000);
    const Participant participant{"p", *series};
    for (auto _ : state) {
        const FitResult fit = FitParticipant(participant, FitSettings{});
        benchmark::DoNotOptimize(fit.distance);
        state.counters["evaluations"] = fit.evaluations;
    }
}
BENCHMARK(BM_FitOneParticipant)->Unit(benchmark::kSecond)->Iterations(3);

} // namespace
} // namespace torvale::fit

BENCHMARK_MAIN();
