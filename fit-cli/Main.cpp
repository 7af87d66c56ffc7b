#include "Fit.h"
#include "ObservedData.h"
#include "Options.h"
#include "Report.h"
#include "Simd.h"
#include "Uniform.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <thread>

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
    x ^= std::uint64_t{seed} << 32 | seed;
    x += 0x9E3779B97F4A7C15ull; // SplitMix64
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return static_cast<std::uint32_t>((x ^ (x >> 31)) >> 32);
}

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

    const std::uint32_t seed = options.seed ? *options.seed : SeedFromClock();
    if (!options.seed)
        std::cerr << Program << ": seed " << seed << '\n';

    // Participants are fitted on their own, as many at once as there are threads.
    std::vector<Fitted> fitted(participants.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < participants.size();) {
            fit::FitSettings settings = options.settings;
            settings.seed = ParticipantSeed(seed, participants[i].name);
            const auto start = std::chrono::steady_clock::now();
            fitted[i].result = fit::FitParticipant(participants[i], settings);
            fitted[i].seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
    };
    const unsigned threads = options.threads ? options.threads : std::max(1u, std::thread::hardware_concurrency());
    {
        std::vector<std::jthread> workers;
        for (unsigned t = 1; t < std::min<std::size_t>(threads, participants.size()); ++t)
            workers.emplace_back(work);
        work();
    }

    std::string text = options.csv ? std::string(CsvHeader) : std::string();
    for (std::size_t i = 0; i < participants.size(); ++i) {
        if (options.csv)
            text += CsvRow(participants[i], fitted[i].result);
        else {
            if (i)
                text += '\n';
            text += Report(participants[i], fitted[i].result, options.settings, fitted[i].seconds);
        }
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::cerr << Program << ": cannot write the output: " << std::strerror(errno) << '\n';
        return 1;
    }
    return 0;
}

} // namespace
} // namespace torvale::fitcli

int main(int argc, char* argv[])
{
    using namespace torvale::fitcli;
    const auto parsed = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (std::holds_alternative<ShowHelp>(parsed)) {
        std::cout << HelpText();
        return 0;
    }
    if (std::holds_alternative<ShowVersion>(parsed)) {
        std::cout << Program << ' ' << TORVALE_VERSION << '\n';
        return 0;
    }
    if (const auto* error = std::get_if<UsageError>(&parsed)) {
        std::cerr << Program << ": " << error->message << "\nTry '" << Program << " --help'.\n";
        return 2;
    }
    if (const auto refused = torvale::simd::ForceFromEnvironment())
        std::cerr << Program << ": " << *refused << '\n';
    return Run(std::get<Options>(parsed));
}
