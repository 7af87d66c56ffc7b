#include "Fit.h"
#include "FitRun.h"
#include "ObservedData.h"
#include "Options.h"
#include "OutputFile.h"
#if TORVALE_CHARTS
#include "Plot.h"
#endif
#include "Report.h"
#include "StopSignal.h"
#include "Uniform.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <unistd.h>

namespace torvale::fitcli {
namespace {

using fit::CsvIntervalColumns;
using fit::CsvLikelihoodColumns;
using fit::CsvStandardColumns;
using fit::CsvStatusColumn;

constexpr const char* Program = "torvale-fit";

// "fits done / all" on stderr while the fits run, when stderr is a terminal.
class ProgressLine {
public:
    ProgressLine(const std::atomic<std::size_t>& done, std::size_t total)
    {
        if (!isatty(STDERR_FILENO))
            return;
        // Without a thread to be had the work goes on without the line.
        try {
            thread_ = std::jthread([this, &done, total](std::stop_token stop) {
                while (!stop.stop_requested()) {
                    {
                        const std::lock_guard lock(mutex_);
                        std::fprintf(stderr, "\rfitted %zu of %zu", done.load(), total);
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(250));
                }
                Clear();
            });
        } catch (const std::system_error&) {
        }
    }

    // Out of the way of a report that goes to the same terminal; the next tick shows it again.
    void Clear()
    {
        if (!thread_.joinable())
            return;
        const std::lock_guard lock(mutex_);
        std::fprintf(stderr, "\r%40s\r", "");
    }

private:
    std::mutex mutex_;
    std::jthread thread_; // last: it stops before the mutex goes
};

// Each participant's conditions fitted together, then every fit written: a row each with the joint
// fit's columns, or the reports and after them each joint fit's. False where writing failed.
template <class Write>
bool WriteShared(const std::vector<fit::Participant>& participants, const std::vector<fit::ParticipantFit>& fits,
                 const Options& options, const fit::RunSettings& run, const Write& write, bool& anyFailed)
{
    std::vector<const fit::FitResult*> results;
    for (const auto& f : fits)
        results.push_back(&f.result);
    const auto joint = fit::FitSharedAll(participants, results, *options.shared, run);
    const auto places = fit::JointPlaces(participants.size(), joint);
    for (const auto& j : joint) {
        if (!j.fit.outcome.Ok()) {
            std::cerr << Program << ": participant " << participants[j.conditions.front()].name
                      << ": the joint fit of the conditions failed: " << j.fit.outcome.Why() << '\n';
            anyFailed = true;
        }
    }
    for (std::size_t i = 0; i < participants.size(); ++i) {
        const auto& f = fits[i];
        std::string text;
        if (options.csv) {
            text = fit::CsvRow(participants[i], f.result, options.settings, f.intervals,
                               fit::CsvSharedFields(places[i].fit, places[i].condition, *options.shared));
        } else {
            if (i)
                text = "\n";
            text += fit::Report(participants[i], f.result, options.settings, f.seconds, f.intervals);
        }
        if (!write(text))
            return false;
    }
    if (options.csv)
        return true;
    for (const auto& j : joint) {
        std::vector<const fit::Participant*> conditions;
        for (const std::size_t i : j.conditions)
            conditions.push_back(&participants[i]);
        std::string text = "\n";
        text += fit::SharedReport(conditions, j.fit, *options.shared);
        if (!write(text))
            return false;
    }
    return true;
}

int Run(const Options& options)
{
    // Before any thread starts, so that only its own thread takes the signals.
    const cli::StopSignal stop;
    std::ifstream file;
    if (options.file != "-") {
        file.open(options.file);
        if (!file) {
            std::cerr << Program << ": cannot read '" << options.file << "': " << std::strerror(errno) << '\n';
            return 2;
        }
    }
    std::istream& in = options.file == "-" ? std::cin : file;
    const auto read = fit::ReadObservedData(in, options.columns);
    if (const auto* error = std::get_if<fit::InputError>(&read)) {
        std::cerr << Program << ": " << error->Describe(options.file == "-" ? "standard input" : options.file) << '\n';
        return 2;
    }
    const auto& participants = std::get<fit::ObservedData>(read).participants;
    // Settings no participant can be fitted with are a usage error; a participant whose own data
    // the fit refuses gets a row saying so, and the others are still fitted.
    if (const auto why = fit::UnusableSettings(options.settings)) {
        std::cerr << Program << ": " << *why << '\n';
        return 2;
    }

    if (!options.plotFile.empty()) {
        if (!TORVALE_CHARTS) {
            std::cerr << Program << ": --plot needs the chart library, which this build was made without\n";
            return 2;
        }
        if (const std::string error = cli::ProbeOutputFile(options.plotFile); !error.empty()) {
            std::cerr << Program << ": " << error << '\n';
            return 1;
        }
    }
    const std::uint32_t seed = options.seed ? *options.seed : SeedFromClock();
    if (!options.seed)
        std::cerr << Program << ": seed " << seed << '\n';

    fit::RunSettings run;
    run.settings = options.settings;
    run.seed = seed;
    run.threads = options.threads ? options.threads : std::max(1u, std::thread::hardware_concurrency());
    run.bootstrap = options.bootstrap;

    // Each participant goes out as soon as it and those before it are fitted, so an interrupted
    // run keeps every finished one and memory does not grow with those written.
    int writeError = 0;
    const auto write = [&writeError](const std::string& text) {
        if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0)
            return true;
        writeError = errno;
        return false;
    };
    if (options.csv
        && !write(fit::CsvLeadingColumns(!options.columns.condition.empty())
                  + (options.bootstrap > 0 ? std::string(CsvIntervalColumns) : std::string())
                  + (options.settings.method == fit::FitMethod::Likelihood ? CsvLikelihoodColumns() : std::string())
                  + CsvStandardColumns() + (options.shared ? fit::CsvSharedColumns() : std::string())
                  + std::string(CsvStatusColumn) + '\n'))
        writeError = writeError ? writeError : EIO;
    std::vector<std::vector<std::vector<double>>> plotted; // only with --plot
    std::vector<std::optional<fit::LikelihoodEstimate>> plottedLikelihoods;
    std::vector<std::optional<fit::SimulationCheck>> plottedChecks;
    bool anyFailed = false;
    // With conditions fitted together, every fit waits for the joint ones, which need them all.
    std::vector<fit::ParticipantFit> kept;
    std::atomic<std::size_t> done{0};
    Outcome outcome;
    if (!writeError) {
        ProgressLine progress(done, participants.size() * (1 + static_cast<std::size_t>(options.bootstrap)));
        outcome = fit::FitAll(
            participants, run,
            [&](std::size_t i, fit::ParticipantFit&& fitted) {
                if (!fitted.result.outcome.Ok()) {
                    // The status's own words, as the CSV and Python give them.
                    std::cerr << Program << ": participant " << participants[i].Label() << ": " << fitted.result.Status() << '\n';
                    anyFailed = true;
                }
                progress.Clear();
                if (!options.plotFile.empty()) {
                    plotted.push_back(fitted.result.fittedSeries);
                    plottedLikelihoods.push_back(fitted.result.likelihood);
                    plottedChecks.push_back(fitted.result.check);
                }
                if (options.shared) {
                    kept.push_back(std::move(fitted));
                    return true;
                }
                std::string text;
                if (options.csv) {
                    text = CsvRow(participants[i], fitted.result, options.settings, fitted.intervals);
                } else {
                    if (i)
                        text = "\n";
                    text += Report(participants[i], fitted.result, options.settings, fitted.seconds, fitted.intervals);
                }
                return write(text);
            },
            &done, &stop.Requested());
    }
    if (writeError || outcome.OutputLost()) {
        std::cerr << Program << ": cannot write the output: " << std::strerror(writeError ? writeError : EIO) << '\n';
        return 1;
    }
    if (outcome.Cancelled())
        return stop.ExitStatus();
    if (!outcome.Ok()) {
        std::cerr << Program << ": " << outcome.Why() << '\n';
        return 1;
    }
    if (options.shared && !WriteShared(participants, kept, options, run, write, anyFailed))
        writeError = writeError ? writeError : EIO;
    if (writeError) {
        std::cerr << Program << ": cannot write the output: " << std::strerror(writeError) << '\n';
        return 1;
    }
#if TORVALE_CHARTS
    if (!options.plotFile.empty()) {
        if (const std::string error = PlotFits(participants, plotted, plottedLikelihoods, plottedChecks, options.plotFile); !error.empty()) {
            std::cerr << Program << ": " << error << '\n';
            return 1;
        }
    }
#endif
    return anyFailed ? 1 : 0;
}

} // namespace
} // namespace torvale::fitcli

int main(int argc, char* argv[])
{
    using namespace torvale::fitcli;
    const auto parsed = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    return torvale::cli::Main(Program, TORVALE_VERSION, parsed, HelpText(), Run);
}
