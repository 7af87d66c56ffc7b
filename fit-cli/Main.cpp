#include "Fit.h"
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
#include <functional>
#include <optional>
#include <thread>

#include <unistd.h>

namespace torvale::fitcli {
namespace {

constexpr const char* Program = "torvale-fit";

// Each participant's own seed, from the run's seed and the participant's name alone, so that an
// estimate does not depend on which participants were fitted with it, nor where.
std::uint32_t ParticipantSeed(std::uint32_t seed, const std::string& name)
{
    std::uint64_t x = 14695981039346656037ull; // FNV-1a of the name
    for (const unsigned char c : name)
        x = (x ^ c) * 1099511628211ull;
    return static_cast<std::uint32_t>(SplitMix64(x ^ (std::uint64_t{seed} << 32 | seed)) >> 32);
}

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

struct Fitted {
    fit::FitResult result;
    double seconds = 0;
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

    // Every fit runs on its own, as many at once as there are threads: first the participants,
    // then the bootstrap's data sets simulated at their estimates.
    const unsigned threads = options.threads ? options.threads : std::max(1u, std::thread::hardware_concurrency());
    const std::size_t total = participants.size() * (1 + static_cast<std::size_t>(options.bootstrap));
    std::atomic<std::size_t> done{0};
    const auto inParallel = [&](std::size_t count, const std::function<void(std::size_t)>& task) {
        std::atomic<std::size_t> next{0};
        const auto work = [&] {
            for (std::size_t i; (i = next.fetch_add(1)) < count;) {
                task(i);
                done.fetch_add(1);
            }
        };
        std::vector<std::jthread> workers;
        for (unsigned t = 1; t < std::min<std::size_t>(threads, count); ++t)
            workers.emplace_back(work);
        work();
    };
    const auto settingsFor = [&](const fit::Participant& participant) {
        fit::FitSettings settings = options.settings;
        settings.seed = ParticipantSeed(seed, participant.name);
        return settings;
    };

    ProgressLine progress(done, total);
    std::vector<Fitted> fitted(participants.size());
    inParallel(participants.size(), [&](std::size_t i) {
        const auto start = std::chrono::steady_clock::now();
        fitted[i].result = fit::FitParticipant(participants[i], settingsFor(participants[i]));
        fitted[i].seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
    std::vector<std::optional<std::array<fit::Interval, 7>>> intervals(participants.size());
    if (options.bootstrap > 0) {
        const auto b = static_cast<std::size_t>(options.bootstrap);
        std::vector<ModelParameters> refitted(participants.size() * b);
        std::vector<char> simulated(refitted.size());
        inParallel(refitted.size(), [&](std::size_t k) {
            const std::size_t i = k / b;
            bool ok = false;
            refitted[k] = fit::BootstrapReplicate(participants[i], fitted[i].result.estimate,
                                                  settingsFor(participants[i]), static_cast<int>(k % b), ok);
            simulated[k] = ok;
        });
        for (std::size_t i = 0; i < participants.size(); ++i) {
            std::vector<ModelParameters> mine;
            for (std::size_t r = 0; r < b; ++r)
                if (simulated[i * b + r])
                    mine.push_back(refitted[i * b + r]);
            intervals[i] = fit::Widened(fit::BootstrapIntervals(mine), fitted[i].result);
        }
    }
    progress.Finish();

    std::string text;
    if (options.csv)
        text = std::string(CsvHeader.substr(0, CsvHeader.size() - 1))
            + (options.bootstrap > 0 ? std::string(CsvIntervalColumns) : std::string()) + '\n';
    for (std::size_t i = 0; i < participants.size(); ++i) {
        if (options.csv)
            text += CsvRow(participants[i], fitted[i].result, intervals[i]);
        else {
            if (i)
                text += '\n';
            text += Report(participants[i], fitted[i].result, options.settings, fitted[i].seconds, intervals[i]);
        }
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::cerr << Program << ": cannot write the output: " << std::strerror(errno) << '\n';
        return 1;
    }
    if (!options.plotFile.empty()) {
        std::vector<std::vector<std::vector<double>>> series;
        for (const Fitted& f : fitted)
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
