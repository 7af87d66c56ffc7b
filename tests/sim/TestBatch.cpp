/*
 * Runs whole batches of simulated reactions and checks their text and statistics, then checks the
 * summary on numbers chosen by hand. RunBatch hands its text piece by piece to a writer function
 * and returns the outcome with the statistics; the tests gather the text and compare it with the
 * window's log, with other thread counts or with the exact stationary mean. Others end a run early
 * by a pass limit, an overflow, an exception in the writer or a cancel.
 */
#include "Batch.h"
#include "Summary.h"

#include "RecordingWindow.h"
#include "Simulation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>

namespace torvale::sim {
namespace {

ModelParameters Defaults()
{
    // In order: A, a1, a0, c1, c0, M and y0. Here a1 A = 5 stays below M = 10, so a reaction can
    // pass without a pause, and the stationary mean is 5 (1 + 1/1) = 10.
    return {5, 1, 1, 0.5, 0.5, 10, 5};
}

struct Captured {
    std::string text;
    BatchResult result;
};

Captured RunCaptured(BatchSettings settings)
{
    Captured captured;
    captured.result = RunBatch(settings, [&](std::string_view text) { captured.text += text; return true; });
    return captured;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The window's simulation is seeded once and then clicked 25 times, so each reaction goes on from
// the generator state the last one left, and the batch's first series must do the same. No
// parameters are passed to the window, so Defaults() has to equal its own.
TEST(Batch, FirstSeriesLogMatchesTheWindowForTheSameGeneratorState)
{
    constexpr std::uint32_t seed = 86399999;
    constexpr int reactions = 25;
    testing::RecordingWindow window;
    Simulation simulation(window);
    simulation.FormCreate(seed);
    std::vector<std::string> expected;
    for (int r = 1; r <= reactions; ++r) {
        simulation.ButtonBeginClick();
        expected.push_back("# series 1 reaction " + std::to_string(r));
        // The whole log is appended after each click, which matches only if it then holds that one
        // reaction.
        expected.insert(expected.end(), window.log.begin(), window.log.end());
    }

    const BatchSettings settings{.params = Defaults(), .reactions = reactions, .seed = seed, .output = Output::Log};
    EXPECT_EQ(Lines(RunCaptured(settings).text), expected);
}

// Seven series do not divide evenly among three threads. Floating-point sums depend on their
// order, so equality to the last bit needs the statistics combined in the same way whichever
// thread finishes first.
TEST(Batch, OutputIsTheSameForEveryNumberOfThreads)
{
    for (const Output output : {Output::Csv, Output::Log}) {
        BatchSettings settings{.params = Defaults(), .reactions = 300, .series = 7, .seed = 99, .output = output};
        const Captured one = RunCaptured(settings);
        settings.threads = 3;
        const Captured three = RunCaptured(settings);
        EXPECT_EQ(one.text, three.text);
        const Summary a = Summarize(one.result.statistics);
        const Summary b = Summarize(three.result.statistics);
        EXPECT_EQ(a.mean, b.mean); // to the last bit
        EXPECT_EQ(a.standardDeviation, b.standardDeviation);
        EXPECT_EQ(a.quantiles, b.quantiles);
        EXPECT_EQ(Lines(one.text).size(), output == Output::Csv ? 7u * 300 : Lines(one.text).size());
    }
}

// Summaries made in vector lanes (many series a thread) and one series at a time agree exactly.
TEST(Batch, SummaryIsTheSameInLanesAndSeriesBySeries)
{
    BatchSettings settings{.params = Defaults(), .reactions = 3000, .series = 12, .seed = 42, .threads = 1};
    const Summary lanes = Summarize(RunCaptured(settings).result.statistics);
    settings.threads = 12;
    const Summary alone = Summarize(RunCaptured(settings).result.statistics);
    EXPECT_EQ(lanes.mean, alone.mean);
    EXPECT_EQ(lanes.standardDeviation, alone.standardDeviation);
    EXPECT_EQ(lanes.quantiles, alone.quantiles);
    EXPECT_EQ(lanes.minimum, alone.minimum);
    EXPECT_EQ(lanes.maximum, alone.maximum);
}

// The columns, counted from 0, are series, reaction, time, stationary mean, level at the start and
// level carried over.
TEST(Batch, CsvRowsCarryTheLevelsFromReactionToReaction)
{
    const BatchSettings settings{.params = Defaults(), .reactions = 3, .series = 2, .seed = 5, .output = Output::Csv};
    const auto rows = Lines(RunCaptured(settings).text);
    ASSERT_EQ(rows.size(), 6u);
    const auto field = [](const std::string& row, int index) {
        std::istringstream in(row);
        std::string value;
        for (int i = 0; i <= index; ++i)
            std::getline(in, value, ',');
        return value;
    };
    EXPECT_EQ(rows[0].substr(0, 4), "1,1,");
    EXPECT_EQ(field(rows[0], 3), "10");
    EXPECT_EQ(field(rows[0], 4), "5");
    EXPECT_EQ(field(rows[1], 4), field(rows[0], 5)); // start of reaction 2 = carry of reaction 1
    EXPECT_EQ(field(rows[3], 0), "2");
    EXPECT_EQ(field(rows[3], 4), "5"); // a new series starts at y0
    double largest = 0;
    for (const std::string& row : rows)
        largest = std::max(largest, std::stod(field(row, 2)));
    // Exact equality also asks that the CSV print enough digits for stod to read back the same
    // double.
    EXPECT_EQ(RunCaptured(settings).result.statistics.sketch.Maximum(), largest); // CSV and statistics agree
}

// Inhibition rises a1 per unit of work and falls a0 per unit of pause, so every reaction time is
// A (1 + a1/a0) less the rise of its level over a0: a series' mean lies within M / (a0 R) of
// the stationary mean, however the variates fall.
TEST(Batch, MeanSettlesAtTheStationaryMean)
{
    // The stationary means are 10, 2.5, 30 and 5. The second set starts at level 0 and the third
    // at M, where a1 A = 20 also exceeds M = 5, so that no reaction is free of pauses.
    const ModelParameters sets[] = {
        Defaults(),
        {2, 0.5, 2, 1, 0.3, 20, 0},
        {10, 2, 1, 0.2, 2, 5, 5},
        {1, 1, 0.25, 3, 1, 50, 25},
    };
    for (const ModelParameters& params : sets) {
        const BatchSettings settings{
            .params = params, .reactions = 20000, .series = 4, .seed = 2026, .threads = 2, .output = Output::Csv};
        const Captured run = RunCaptured(settings);
        const double stationary = params.A * (1 + params.a1 / params.a0);
        EXPECT_NEAR(run.result.stationaryMean, stationary, 1e-12);

        double sum = 0;
        for (const std::string& row : Lines(run.text)) {
            double time, mean, start, carry;
            ASSERT_EQ(std::sscanf(row.c_str(), "%*d,%*d,%lf,%lf,%lf,%lf", &time, &mean, &start, &carry), 4);
            // With the defaults, a reaction that goes from level 5 to 10 takes 10 - 5 = 5, which
            // is A itself: work without a pause. One that ends at its starting level takes the
            // stationary mean.
            ASSERT_NEAR(time, stationary - (carry - start) / params.a0, 1e-9 * stationary) << row;
            sum += time;
        }
        const double mean = sum / (4.0 * 20000);
        // Each carry is the next start, so the rises of a series sum to its last level less y0, at
        // most M in size. For the first set the bound is 10 / 20000 = 0.0005.
        EXPECT_LE(std::abs(mean - stationary), params.M / (params.a0 * 20000)) << "A=" << params.A;
        EXPECT_GT(Summarize(run.result.statistics).standardDeviation, 0.1); // the times themselves do vary
    }
}

TEST(Batch, PassLimitStopsTheRunAfterTheSeriesBeforeIt)
{
    BatchSettings settings{.params = Defaults(), .reactions = 2, .series = 3, .seed = 1, .output = Output::Log,
                           .maxPasses = 50};
    settings.params.c1 = 1e300; // work phases vanish
    const Captured one = RunCaptured(settings);
    EXPECT_EQ(one.result.outcome.Why(), "series 1, reaction 1: no reaction time after 50 passes (see --max-passes)");
    EXPECT_TRUE(one.result.outcome.Failed());
    EXPECT_EQ(Lines(one.text).size(), 1u + 50 + 49); // what it logged before the limit
    // The other series hit the limit too, perhaps sooner on their own threads; the first series'
    // failure must still be the one reported, and no text of a later series may appear.
    settings.threads = 3;
    const Captured three = RunCaptured(settings);
    EXPECT_EQ(three.result.outcome.Why(), one.result.outcome.Why());
    EXPECT_EQ(three.text, one.text);
}

// Work up to M = 1e10 at a1 = 1e-300 takes 1e310, beyond the largest double of about 1.8e308. The
// case hangs on its seed, which another order of drawing variates would make useless.
TEST(Batch, OverflowIsReportedWithItsPlace)
{
    // the first variate drawn is 0: the work phase would last 1e310
    const BatchSettings settings{.params = {5, 1e-300, 1, 0.5, 0.5, 1e10, 5}, .reactions = 100, .seed = 649090867};
    const Captured run = RunCaptured(settings);
    EXPECT_EQ(run.result.outcome.Why(), "series 1, reaction 1: Floating point overflow");
}

// Whatever goes wrong on a worker thread comes back as the run's failure, with its text, and
// nothing after it is written.
TEST(Batch, AFailureOnAnyThreadEndsTheRunWithItsText)
{
    for (const unsigned threads : {1u, 2u, 4u}) {
        const BatchSettings settings{.params = Defaults(), .reactions = 1000, .series = 12, .seed = 1,
                                     .threads = threads, .output = Output::Csv};
        // A plain int, so the test relies on RunBatch making one call to the writer at a time. It
        // rises before the throw, so 3 includes the failing call and shows that none followed.
        int writes = 0;
        const BatchResult result = RunBatch(settings, [&](std::string_view) -> bool {
            if (++writes == 3)
                throw std::bad_alloc();
            return true;
        });
        EXPECT_EQ(result.outcome.Why(), "out of memory") << threads << " threads";
        EXPECT_EQ(writes, 3) << threads << " threads";
    }
}

// A cancel stops every thread and lets out whole series' text only, in order.
TEST(Batch, CancelStopsTheRunBetweenWholeLines)
{
    // Atomic because the writer sets it while worker threads may read it; the settings hold only
    // its address, so it must outlive the run.
    std::atomic<bool> cancel{false};
    const BatchSettings settings{.params = Defaults(), .reactions = 20000, .series = 400, .seed = 1, .threads = 3,
                                 .output = Output::Csv, .cancel = &cancel};
    std::string text;
    const BatchResult result = RunBatch(settings, [&](std::string_view piece) {
        text += piece;
        cancel = true;
        return true;
    });
    EXPECT_TRUE(result.outcome.Cancelled());
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const auto lines = Lines(text);
    EXPECT_LT(lines.size(), 400u * 20000u);
    EXPECT_EQ(lines.front().substr(0, 4), "1,1,");
}

Statistics Of(const std::vector<double>& values)
{
    Statistics statistics;
    for (const double x : values) {
        statistics.moments.Add(x);
        statistics.sketch.Add(x);
    }
    return statistics;
}

TEST(Summary, QuantilesInterpolateBetweenOrderStatistics)
{
    // The quantile at level q lies at rank (n - 1) q, counted from 0: with 11 values, levels 0.1
    // and 0.25 fall at ranks 1 and 2.5, giving 2 and 3.5. The squared deviations sum to 110, so
    // the variance is 110 / 10 = 11 and the standard error sqrt(11 / 11) = 1.
    const Summary s = Summarize(Of({11, 1, 10, 2, 9, 3, 8, 4, 7, 5, 6}));
    EXPECT_EQ(s.count, 11);
    EXPECT_DOUBLE_EQ(s.mean, 6);
    EXPECT_DOUBLE_EQ(s.standardDeviation, std::sqrt(11.0));
    EXPECT_DOUBLE_EQ(s.standardError, 1);
    EXPECT_EQ(s.minimum, 1);
    EXPECT_EQ(s.maximum, 11);
    const std::array<double, 5> exact{2, 3.5, 6, 8.5, 10};
    for (std::size_t q = 0; q < exact.size(); ++q)
        EXPECT_NEAR(s.quantiles[q], exact[q], 1e-5 * exact[q]);

    const Summary one = Summarize(Of({4}));
    EXPECT_EQ(one.quantiles, (std::array<double, 5>{4, 4, 4, 4, 4}));
    EXPECT_EQ(one.standardError, 0);
}

TEST(Summary, SketchKeepsZerosNegativesAndOrder)
{
    const Summary s = Summarize(Of({-3, 0, 0, 2, -1e-300, 5e300, 0.5, 0, 7, -2, 1}));
    EXPECT_EQ(s.minimum, -3);
    EXPECT_EQ(s.maximum, 5e300);
    // sorted: -3 -2 -1e-300 0 0 0 0.5 1 2 7 5e300
    EXPECT_NEAR(s.quantiles[0], -2, 2e-5);
    // Rank 5 is the last of the three zeros, and zero must come back exactly, since a relative
    // tolerance allows nothing there.
    EXPECT_EQ(s.quantiles[2], 0);
    EXPECT_NEAR(s.quantiles[4], 7, 7e-5);
}

TEST(Summary, SketchCountsPastSixteenBitsAndMerges)
{
    // Each sketch's count of 7 passes 65535 by itself, before the merge adds them to 200000; the 3
    // and the 9 make it 200002.
    QuantileSketch a, b;
    a.Add(3);
    for (int i = 0; i < 100000; ++i) {
        a.Add(7);
        b.Add(7);
    }
    b.Add(9);
    a.Merge(b);
    EXPECT_EQ(a.Count(), 200002);
    EXPECT_EQ(a.ValueAtRank(0), 3);
    EXPECT_NEAR(a.ValueAtRank(1), 7, 7e-5);
    EXPECT_NEAR(a.ValueAtRank(200000), 7, 7e-5); // every 7 still counted
    EXPECT_EQ(a.ValueAtRank(200001), 9);

    QuantileSketch taken; // empty: takes the buckets over, and goes on counting in them
    taken.Merge(std::move(a));
    taken.Add(1);
    taken.Add(7);
    // Sorted, the values are now 1, 3, then 7 at ranks 2 to 200002, then 9. The 3 is no longer the
    // minimum, so it is held to a relative tolerance instead of exactly.
    EXPECT_EQ(taken.Count(), 200004);
    EXPECT_EQ(taken.ValueAtRank(0), 1);
    EXPECT_NEAR(taken.ValueAtRank(1), 3, 3e-5);
    EXPECT_NEAR(taken.ValueAtRank(200002), 7, 7e-5);
    EXPECT_EQ(taken.ValueAtRank(200003), 9);
}

// The quantiles of a million simulated reactions from the sketch, against the exact ones.
TEST(Summary, SketchQuantilesOfAMillionReactionsWithinOneInAHundredThousand)
{
    const BatchSettings settings{
        .params = Defaults(), .reactions = 100000, .series = 10, .seed = 2026, .threads = 2, .output = Output::Csv};
    const Captured run = RunCaptured(settings);
    std::vector<double> times;
    times.reserve(1000000);
    for (const std::string& row : Lines(run.text)) {
        double time;
        ASSERT_EQ(std::sscanf(row.c_str(), "%*d,%*d,%lf", &time), 1);
        times.push_back(time);
    }
    ASSERT_EQ(times.size(), 1000000u);
    std::sort(times.begin(), times.end());
    const Summary s = Summarize(run.result.statistics);
    EXPECT_EQ(s.minimum, times.front());
    EXPECT_EQ(s.maximum, times.back());
    for (std::size_t q = 0; q < Summary::Levels.size(); ++q) {
        // At level 0.1 h is 99999.9, so the exact quantile lies nine tenths of the way from
        // times[99999] to times[100000].
        const double h = (times.size() - 1) * Summary::Levels[q];
        const auto lower = static_cast<std::size_t>(h);
        const double exact = times[lower] + (h - lower) * (times[lower + 1] - times[lower]);
        EXPECT_NEAR(s.quantiles[q], exact, 1e-5 * exact) << Summary::Levels[q];
    }
    double sum = 0;
    for (const double t : times)
        sum += t;
    EXPECT_NEAR(s.mean, sum / 1e6, 1e-12 * s.mean);
}

} // namespace
} // namespace torvale::sim
