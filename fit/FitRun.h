#pragma once

#include "Fit.h"
#include "ObservedData.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace torvale::fit {

struct RunSettings {
    FitSettings settings;   // its seed is replaced by each participant's own
    std::uint32_t seed = 1; // the run's seed
    unsigned threads = 1;
    int bootstrap = 0; // data sets simulated at each estimate and fitted again
};

struct ParticipantFit {
    FitResult result;
    double seconds = 0;
    std::optional<std::array<Interval, 7>> intervals; // with a bootstrap
};

// Each participant's own seed, from the run's seed and the participant's name alone, so that an
// estimate does not depend on which participants were fitted with it, nor where.
std::uint32_t ParticipantSeed(std::uint32_t seed, const std::string& name);

// Every participant fitted, then the bootstrap's data sets, as many fits at once as there are
// threads; the same results for every number of threads. done counts the finished fits, of
// participants.size() * (1 + bootstrap). Nothing when cancel was set before the end.
std::optional<std::vector<ParticipantFit>> FitAll(const std::vector<Participant>& participants,
                                                  const RunSettings& run, std::atomic<std::size_t>* done = nullptr,
                                                  const std::atomic<bool>* cancel = nullptr);

} // namespace torvale::fit
