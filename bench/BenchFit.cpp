#include "Fit.h"
#include "Likelihood.h"
#include "SimulateLike.h"

#include <benchmark/benchmark.h>

#include <cmath>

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

// One log-likelihood of 1,000 reactions where pauses hold the level near 0 (k1 = 100), each on a
// grid of its own of so many cells per M: the filter builds the starts it reaches. Against it,
// the same grid built for every start.
const ModelParameters LowLevel{5, 0.1, 1, 1, 1.8, 10, 0.1};

void BM_LikelihoodOnANewGrid(benchmark::State& state)
{
    const auto series = SimulateLike(LowLevel, std::vector<std::size_t>(10, 100), 99, 1'000'000);
    LikelihoodSettings settings;
    settings.cells = static_cast<int>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(LogLikelihood(*series, LowLevel, settings));
}
BENCHMARK(BM_LikelihoodOnANewGrid)->Arg(400)->Arg(1600)->Unit(benchmark::kMillisecond);

void BM_GridForEveryStart(benchmark::State& state)
{
    const RowKey key{LowLevel.c1 * LowLevel.M / LowLevel.a1, LowLevel.c0 / LowLevel.a0, LowLevel.a1 * LowLevel.A / LowLevel.M,
                     static_cast<int>(state.range(0))};
    for (auto _ : state) {
        auto rows = ReactionRows::Make(key);
        for (int x = 0; x < rows->Nodes(); ++x)
            benchmark::DoNotOptimize(rows->Paused(x));
    }
}
BENCHMARK(BM_GridForEveryStart)->Arg(400)->Arg(1600)->Unit(benchmark::kMillisecond);

// One log-likelihood of 1,000 exact times on a grid of their own at the default cells, what most
// evaluations of a fit cost (its climbs move k1, k0 or a1 A / M with nearly every point): where
// reactions tie at A (a1 = 1, a climb of half of M) and where none can (a1 = 3).
void BM_ExactTimesOnANewGrid(benchmark::State& state)
{
    const ModelParameters p{5, static_cast<double>(state.range(0)), 1, 0.5, 0.5, 10, 5};
    const auto series = *SimulateLike(p, std::vector<std::size_t>(10, 100), 99, 1'000'000);
    for (auto _ : state)
        benchmark::DoNotOptimize(LogLikelihood(series, p));
}
BENCHMARK(BM_ExactTimesOnANewGrid)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

// One log-likelihood of 1,000 times rounded to a share of S (1/1000ths in the argument), the
// grid's rows already built: what the level's carrier costs, where reactions tie at A.
void BM_RoundedTimesOnABuiltGrid(benchmark::State& state)
{
    const ModelParameters p{5, 1, 1, 0.5, 0.5, 10, 5};
    auto series = *SimulateLike(p, std::vector<std::size_t>(10, 100), 99, 1'000'000);
    LikelihoodSettings settings;
    settings.resolution = static_cast<double>(state.range(0)) / 1000 * 10;
    for (auto& s : series)
        for (double& t : s)
            t = std::round(t / settings.resolution) * settings.resolution;
    RowCache cache;
    LogLikelihood(series, p, settings, &cache);
    for (auto _ : state)
        benchmark::DoNotOptimize(LogLikelihood(series, p, settings, &cache));
}
BENCHMARK(BM_RoundedTimesOnABuiltGrid)->Arg(2)->Arg(10)->Unit(benchmark::kMillisecond);

// One log-likelihood of 1,000 exact times where none ties (a1 A > M), the grid's rows already
// built, at a lapse share of so many thousandths: at 30, what lapses leave is moved and read
// after nearly every reaction.
void BM_ExactTimesWithLapsesOnABuiltGrid(benchmark::State& state)
{
    const ModelParameters p{4, 4, 1, 0.5, 0.5, 10, 5};
    const auto series = *SimulateLike(p, std::vector<std::size_t>(10, 100), 99, 1'000'000);
    LikelihoodSettings settings;
    settings.lapseShare = static_cast<double>(state.range(0)) / 1000;
    RowCache cache;
    LogLikelihood(series, p, settings, &cache);
    for (auto _ : state)
        benchmark::DoNotOptimize(LogLikelihood(series, p, settings, &cache));
}
BENCHMARK(BM_ExactTimesWithLapsesOnABuiltGrid)->Arg(1)->Arg(30)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace torvale::fit

BENCHMARK_MAIN();
