#pragma once

#include "ModelParameters.h"
#include "Outcome.h"
#include "SeriesEngine.h"
#include "Statistics.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvale::sim {

// Records: each reaction as a Record's bytes, for programs that take the numbers themselves.
enum class Output { Summary, Csv, Log, Records };

struct BatchSettings {
    ModelParameters params;
    std::int64_t reactions = 10;
    std::int64_t series = 1;
    std::uint32_t seed = 0;
    unsigned threads = 1;
    Output output = Output::Summary;
    std::int64_t maxPasses = DefaultMaxPasses;
    std::string passLimitHint = "--max-passes"; // what a user changes to allow more passes
    bool collectStatistics = true; // for the summary and the histogram
    // Set from elsewhere to stop: no text goes out after it, and what went out is whole lines.
    const std::atomic<bool>* cancel = nullptr;
};

struct BatchResult {
    double stationaryMean = 0;
    // Of every reaction time, when collected; the same whatever the number of threads.
    Statistics statistics;
    // Failed with the failure's text; OutputLost where the output could not take the text (the
    // run stopped there); Cancelled through the settings' cancel.
    Outcome outcome;
};

// Takes the next piece of output text; false when it could not be written.
using Writer = std::function<bool(std::string_view)>;

// Runs every series and writes the CSV rows or log lines in series order through write, the
// same text whatever the number of threads; a write that fails stops the run. Completed reactions
// are added to progress. A failure on any thread, out of memory included, ends the run with its
// text; where threads cannot be had, fewer do the work.
BatchResult RunBatch(const BatchSettings& settings, const Writer& write,
                     std::atomic<std::int64_t>* progress = nullptr);

// A reaction as Output::Records writes it: the numbers of a CSV row, as they are in memory.
struct Record {
    std::int64_t series;
    std::int64_t reaction;
    double reactionTime;
    double stationaryMean;
    double startLevel;
    double carryLevel;
    std::int64_t passes;
};

inline constexpr std::string_view CsvHeader =
    "series,reaction,reaction_time,stationary_mean,start_level,carry_level,passes\n";

} // namespace torvale::sim
