#include "Batch.h"
#include "SeriesEngine.h"

#include <benchmark/benchmark.h>

namespace torvale::sim {
namespace {

// What torvale-sim does for a summary of default parameters.
void SummaryRun(benchmark::State& state, std::int64_t series, std::int64_t reactions, unsigned threads)
{
    BatchSettings settings;
    settings.params = {5, 1, 1, 0.5, 0.5, 10, 5};
    settings.reactions = reactions;
    settings.series = series;
    settings.seed = 12345;
    settings.threads = threads;
    for (auto _ : state) {
        const BatchResult result = RunBatch(settings, [](std::string_view) { return true; });
        benchmark::DoNotOptimize(result.statistics.moments.Mean());
    }
    state.SetItemsProcessed(state.iterations() * settings.reactions * settings.series);
}

void BM_SummaryRunOneThread(benchmark::State& state)
{
    SummaryRun(state, 32, 100000, 1);
}
BENCHMARK(BM_SummaryRunOneThread)->Unit(benchmark::kMillisecond);

void BM_SummaryRunTwoThreads(benchmark::State& state)
{
    SummaryRun(state, 32, 100000, 2);
}
BENCHMARK(BM_SummaryRunTwoThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

// One long series: no other series to take turns with.
void BM_OneSeriesOneThread(benchmark::State& state)
{
    SummaryRun(state, 1, 320000, 1);
}
BENCHMARK(BM_OneSeriesOneThread)->Unit(benchmark::kMillisecond);

// A short run, where what a run costs beside its reactions shows.
void BM_SummaryOfAThousandReactions(benchmark::State& state)
{
    SummaryRun(state, 1, 1000, 1);
}
BENCHMARK(BM_SummaryOfAThousandReactions)->Unit(benchmark::kMicrosecond);

// CSV text of many short series, as torvale-sim --csv writes it, on a given number of threads:
// text output should not slow down as threads are added.
void BM_CsvOfShortSeries(benchmark::State& state)
{
    BatchSettings settings;
    settings.params = {5, 1, 1, 0.5, 0.5, 10, 5};
    settings.reactions = 10;
    settings.series = 20000;
    settings.seed = 12345;
    settings.threads = static_cast<unsigned>(state.range(0));
    settings.output = Output::Csv;
    settings.collectStatistics = false;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const BatchResult result = RunBatch(settings, [&bytes](std::string_view text) {
            bytes += text.size();
            return true;
        });
        benchmark::DoNotOptimize(result.outcome.OutputLost());
    }
    state.SetItemsProcessed(state.iterations() * settings.reactions * settings.series);
    benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_CsvOfShortSeries)->Arg(1)->Arg(2)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace torvale::sim

namespace torvale {
namespace {

// The engine alone on one long series, the reaction times taken and dropped: what a long series
// costs before any statistics.
void BM_EngineOneSeries(benchmark::State& state)
{
    const ModelParameters p{5, 1, 1, 0.5, 0.5, 10, 5};
    const SeriesEngine engine(p);
    const SeriesInputs in{12345, p.y0, 320000, 1'000'000, nullptr};
    for (auto _ : state) {
        double sum = 0;
        engine.Run(in, [&sum](const Reaction& r) {
            sum += r.time;
            return true;
        });
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * in.reactions);
}
BENCHMARK(BM_EngineOneSeries)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace torvale
