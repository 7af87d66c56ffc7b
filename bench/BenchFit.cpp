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

// The same by maximum likelihood, with every profile interval: where reactions tie at A (a1 = 1)
// and where none can (a1 = 3).
void BM_FitOneParticipantByLikelihood(benchmark::State& state)
{
    const double a1 = static_cast<double>(state.range(0));
    const auto series = SimulateLike({5, a1, 1, 0.5, 0.5, 10, 5}, std::vector<std::size_t>(10, 100), 99, 1'000'000);
    const Participant participant{"p", *series};
    FitSettings settings;
    settings.method = FitMethod::Likelihood;
    for (auto _ : state) {
        const FitResult fit = FitParticipant(participant, settings);
        benchmark::DoNotOptimize(fit.estimate);
        state.counters["evaluations"] = fit.evaluations;
    }
}
BENCHMARK(BM_FitOneParticipantByLikelihood)->Arg(1)->Arg(3)->Unit(benchmark::kSecond)->Iterations(3);

} // namespace
} // namespace torvale::fit

BENCHMARK_MAIN();
