/*
 * Runs a whole simulation from the command line: the arguments become Options, Simulate turns
 * those into BatchSettings, and RunBatch does the work while sending its text back through a
 * writer to stdout. Notices, errors, the chosen seed and the progress bar go to stderr, so
 * redirected results stay free of them. Parameters and the plot file are checked before the run,
 * so a bad one costs no computing time. The exit status is 2 for rejected parameters or a plot
 * this build cannot draw, 1 for a failed output, run or chart, and the stop signal's own status
 * after a cancel.
 */
#include "Batch.h"
#include "Failure.h"
#include "Options.h"
#include "OutputFile.h"
#if TORVALE_CHARTS
#include "Plot.h"
#endif
#include "StopSignal.h"
#include "Summary.h"
#include "Uniform.h"
#include "Validation.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <iostream>
#include <system_error>
#include <thread>

namespace torvale::sim {
namespace {

constexpr const char* Program = "torvale-sim";

// The parameter boxes, filled from the command line; notices go to stderr, one a line.
class TextBoxes : public ParameterBoxes {
public:
    explicit TextBoxes(const std::array<std::string, 7>& texts) : texts_(texts) {}
    // The box's enumerator value is the index, so its numbering has to match the order of
    // Options::parameterTexts.
    std::string ReadBox(EditBox box) const override { return texts_[static_cast<std::size_t>(box)]; }
    void FocusBox(EditBox) override {}
    void ShowNotice(std::string_view text) override { std::cerr << text << '\n'; }

private:
    // Only a reference: the Options passed to Simulate must outlive the boxes.
    const std::array<std::string, 7>& texts_;
};

// A bar on stderr, for long runs on a terminal only.
class ProgressBar {
public:
    ProgressBar(const std::atomic<std::int64_t>& done, std::int64_t total)
    {
        if (!isatty(STDERR_FILENO))
            return;
        // Without a thread to be had the work goes on without the bar.
        try {
            // The thread reads done by reference, so the counter must outlive the bar; destroying
            // the jthread requests the stop and joins.
            thread_ = std::jthread([&done, total](std::stop_token stop) {
                using namespace std::chrono_literals;
                const auto start = std::chrono::steady_clock::now();
                bool shown = false;
                while (!stop.stop_requested()) {
                    std::this_thread::sleep_for(200ms);
                    // Runs shorter than a second draw nothing.
                    if (std::chrono::steady_clock::now() - start < 1s)
                        continue;
                    const double fraction = static_cast<double>(done.load(std::memory_order_relaxed)) / total;
                    // With 250 of 1000 reactions done, the fraction 0.25 gives 10 of the 40 marks
                    // and 25%.
                    const int filled = static_cast<int>(fraction * 40);
                    std::fprintf(stderr, "\r[%-40s] %3d%%", std::string(filled, '#').c_str(), static_cast<int>(fraction * 100));
                    shown = true;
                }
                // The bar is 47 characters wide, so 60 blanks wipe it.
                if (shown)
                    std::fprintf(stderr, "\r%60s\r", "");
            });
        } catch (const std::system_error&) {
        }
    }

private:
    std::jthread thread_;
};

int Simulate(const Options& options, const cli::StopSignal& stop)
{
    ModelParameters params;
    params.a1 = 1; // what a freshly opened window holds before its first reaction
    TextBoxes boxes(options.parameterTexts);
    if (!ValidateParameters(boxes, ".", params))
        return 2;

    BatchSettings settings;
    settings.params = params;
    settings.reactions = options.reactions;
    settings.series = options.series;
    // A seed taken from the clock is printed, so that the run can be repeated.
    settings.seed = options.seed ? *options.seed : SeedFromClock();
    if (!options.seed)
        std::cerr << Program << ": seed " << settings.seed << '\n';
    // hardware_concurrency may return 0 when the number is unknown; one thread is then used.
    settings.threads = options.threads ? options.threads : std::max(1u, std::thread::hardware_concurrency());
    settings.output = options.output;
    settings.maxPasses = options.maxPasses;
    settings.collectStatistics = options.output == Output::Summary || !options.plotFile.empty();

    if (!options.plotFile.empty()) {
        // An ordinary if, so TORVALE_CHARTS must be defined as a value, 0 included.
        if (!TORVALE_CHARTS) {
            std::cerr << Program << ": --plot needs the chart library, which this build was made without\n";
            return 2;
        }
        if (const std::string error = cli::ProbeOutputFile(options.plotFile); !error.empty()) {
            std::cerr << Program << ": " << error << '\n';
            return 1;
        }
    }

    settings.cancel = &stop.Requested();

    // Static because stdout keeps using the buffer after this function returns, up to the flush at
    // exit.
    static char buffer[1 << 16];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    // A full disk shows as an error on the stream, on this write or on the flush it causes. The
    // write may happen on any thread: its reason is kept here for the message.
    int writeError = 0;
    const Writer write = [&writeError](std::string_view text) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        // The stream's error flag stays set, so after one failure each later write reports false
        // too.
        if (!std::ferror(stdout))
            return true;
        writeError = errno;
        return false;
    };
    const auto outputError = [&writeError] {
        // writeError is still 0 when the failure first showed in a flush here; errno then holds
        // the reason.
        std::cerr << Program << ": cannot write the output: " << std::strerror(writeError ? writeError : errno) << '\n';
        return 1;
    };
    if (options.output == Output::Csv && !write(CsvHeader))
        return outputError();

    std::atomic<std::int64_t> done{0};
    BatchResult result;
    {
        // The inner scope ends the bar, joining its thread, before any message below can be
        // printed over it.
        ProgressBar bar(done, settings.series * settings.reactions);
        result = RunBatch(settings, write, &done);
    }
    // Flushed before the cancel check, so rows already buffered go out even when the run was
    // stopped.
    if (result.outcome.OutputLost() || std::fflush(stdout) != 0 || std::ferror(stdout))
        return outputError();
    if (result.outcome.Cancelled())
        return stop.ExitStatus();
    if (!result.outcome.Ok()) {
        std::cerr << Program << ": " << result.outcome.Why() << '\n';
        return 1;
    }

    // Without collected statistics this summarizes an empty set, and the result goes unused.
    const Summary summary = Summarize(result.statistics);
    if (options.output == Output::Summary) {
        const std::string text = FormatSummary(summary, result.stationaryMean, settings.series, settings.reactions);
        // Flushed here because an error in the flush at exit would not reach the exit status.
        if (!write(text) || std::fflush(stdout) != 0)
            return outputError();
    }
#if TORVALE_CHARTS
    if (!options.plotFile.empty()) {
        const std::string error = PlotHistogram(result.statistics.sketch, result.stationaryMean, summary.mean, options.plotFile);
        if (!error.empty()) {
            std::cerr << Program << ": " << error << '\n';
            return 1;
        }
    }
#endif
    return 0;
}

} // namespace
} // namespace torvale::sim

int main(int argc, char* argv[])
{
    using namespace torvale::sim;
    const auto parsed = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    return torvale::cli::Main(Program, TORVALE_VERSION, parsed, HelpText(), [](const Options& options) {
        // Lives until Simulate returns, since the settings hold a pointer to its flag.
        const torvale::cli::StopSignal stop;
        return Simulate(options, stop);
    });
}
