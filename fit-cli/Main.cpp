#include "Fit.h"
#include "FitRun.h"
#include "ObservedData.h"
#include "Options.h"
#include "Plot.h"
#include "PlotFile.h"
#include "Report.h"
#include "Uniform.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <thread>

#include <unistd.h>

namespace torvale::fitcli {
namespace {

constexpr const char* Program = "torvale-fit";

// "fits done / all" on stderr while the fits run, when stderr is a terminal.
class ProgressLine {
public:
    ProgressLine(const std::atomic<std::size_t>& done, std::size_t total)
    {
        if (!isatty(STDERR_FILENO))
            return;
        thread_ = std::jthread([&done, total](std::stop_token stop) {
            while (!stop.stop_requested()) {
                std::fprintf(stderr, "\rfitted %zu of %zu", done.load(), total);
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
            }
            std::fprintf(stderr, "\r%40s\r", "");
        });
    }
    void Finish() { thread_ = {}; }

private:
    std::jthread thread_;
};

int Run(const Options& options)
{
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

    if (!options.plotFile.empty()) {
        if (const std::string error = plotfile::Probe(options.plotFile); !error.empty()) {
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
    std::atomic<std::size_t> done{0};
    ProgressLine progress(done, participants.size() * (1 + static_cast<std::size_t>(options.bootstrap)));
    const std::vector<fit::ParticipantFit> fitted = *fit::FitAll(participants, run, &done);
    progress.Finish();

    std::string text;
    if (options.csv)
        text = std::string(CsvHeader.substr(0, CsvHeader.size() - 1))
            + (options.bootstrap > 0 ? std::string(CsvIntervalColumns) : std::string()) + '\n';
    for (std::size_t i = 0; i < participants.size(); ++i) {
        if (options.csv)
            text += CsvRow(participants[i], fitted[i].result, fitted[i].intervals);
        else {
            if (i)
                text += '\n';
            text += Report(participants[i], fitted[i].result, options.settings, fitted[i].seconds, fitted[i].intervals);
        }
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::cerr << Program << ": cannot write the output: " << std::strerror(errno) << '\n';
        return 1;
    }
    if (!options.plotFile.empty()) {
        std::vector<std::vector<std::vector<double>>> series;
        for (const fit::ParticipantFit& f : fitted)
            series.push_back(f.result.fittedSeries);
        if (const std::string error = PlotFits(participants, series, options.plotFile); !error.empty()) {
            std::cerr << Program << ": " << error << '\n';
            return 1;
        }
    }
    return 0;
}

} // namespace
} // namespace torvale::fitcli

int main(int argc, char* argv[])
{
    using namespace torvale::fitcli;
    const auto parsed = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    return torvale::cli::Main(Program, TORVALE_VERSION, parsed, HelpText(), Run);
}
