#include "FitRun.h"

#include "Uniform.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace torvale::fit {

std::uint32_t ParticipantSeed(std::uint32_t seed, const std::string& name)
{
    std::uint64_t x = 14695981039346656037ull; // FNV-1a of the name
    for (const unsigned char c : name)
        x = (x ^ c) * 1099511628211ull;
    return static_cast<std::uint32_t>(SplitMix64(x ^ (std::uint64_t{seed} << 32 | seed)) >> 32);
}

std::optional<std::vector<ParticipantFit>> FitAll(const std::vector<Participant>& participants,
                                                  const RunSettings& run, std::atomic<std::size_t>* done,
                                                  const std::atomic<bool>* cancel)
{
    const auto cancelled = [cancel] { return cancel && cancel->load(); };
    const auto inParallel = [&](std::size_t count, const std::function<void(std::size_t)>& task) {
        std::atomic<std::size_t> next{0};
        const auto work = [&] {
            for (std::size_t i; !cancelled() && (i = next.fetch_add(1)) < count;) {
                task(i);
                if (done)
                    done->fetch_add(1);
            }
        };
        std::vector<std::jthread> workers;
        for (unsigned t = 1; t < std::min<std::size_t>(std::max(1u, run.threads), count); ++t)
            workers.emplace_back(work);
        work();
    };
    const auto settingsFor = [&](const Participant& participant) {
        FitSettings settings = run.settings;
        settings.seed = ParticipantSeed(run.seed, participant.name);
        settings.cancel = cancel;
        return settings;
    };

    std::vector<ParticipantFit> fitted(participants.size());
    inParallel(participants.size(), [&](std::size_t i) {
        const auto start = std::chrono::steady_clock::now();
        fitted[i].result = FitParticipant(participants[i], settingsFor(participants[i]));
        fitted[i].seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
    if (run.bootstrap > 0 && !cancelled()) {
        const auto b = static_cast<std::size_t>(run.bootstrap);
        std::vector<ModelParameters> refitted(participants.size() * b);
        std::vector<char> simulated(refitted.size());
        inParallel(refitted.size(), [&](std::size_t k) {
            const std::size_t i = k / b;
            bool ok = false;
            refitted[k] = BootstrapReplicate(participants[i], fitted[i].result.estimate, settingsFor(participants[i]),
                                             static_cast<int>(k % b), ok);
            simulated[k] = ok;
        });
        for (std::size_t i = 0; i < participants.size(); ++i) {
            std::vector<ModelParameters> mine;
            for (std::size_t r = 0; r < b; ++r)
                if (simulated[i * b + r])
                    mine.push_back(refitted[i * b + r]);
            fitted[i].intervals = Widened(BootstrapIntervals(mine), fitted[i].result);
        }
    }
    if (cancelled())
        return std::nullopt;
    return fitted;
}

} // namespace torvale::fit
