#include "Batch.h"

#include <benchmark/benchmark.h>

namespace torvale::sim {
namespace {

// What torvale-sim does for a summary, on one thread.
void BM_BatchOneThread(benchmark::State& state)
{
    BatchSettings settings;
    settings.params = {5, 1, 1, 0.5, 0.5, 10, 5};
    settings.reactions = 100000;
    settings.seed = 12345;
    settings.threads = 1;
    for (auto _ : state) {
        const BatchResult result = RunBatch(settings, [](std::string_view) { return true; });
        benchmark::DoNotOptimize(result.statistics.moments.mean);
    }
    state.SetItemsProcessed(state.iterations() * settings.reactions);
}
BENCHMARK(BM_BatchOneThread)->Unit(benchmark::kMillisecond);

// Two threads over two series of the same total length.
void BM_BatchTwoThreads(benchmark::State& state)
{
    BatchSettings settings;
    settings.params = {5, 1, 1, 0.5, 0.5, 10, 5};
    settings.reactions = 50000;
    settings.series = 2;
    settings.seed = 12345;
    settings.threads = 2;
    for (auto _ : state) {
        const BatchResult result = RunBatch(settings, [](std::string_view) { return true; });
        benchmark::DoNotOptimize(result.statistics.moments.mean);
    }
    state.SetItemsProcessed(state.iterations() * settings.reactions * settings.series);
}
BENCHMARK(BM_BatchTwoThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace torvale::sim
