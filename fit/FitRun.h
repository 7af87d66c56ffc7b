#pragma once

#include "Fit.h"
#include "ObservedData.h"
#include "SharedFit.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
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

// Takes each participant's fit, by its place in the input, in input order; false stops the run.
using FitSink = std::function<bool(std::size_t participant, ParticipantFit&& fit)>;


// Every participant fitted, and the bootstrap's data sets of each, as many fits at once as there
// are threads; the same results for every number of threads. Each participant goes to sink as
// soon as it and every one before it are done, and is not kept after that; the sink runs on
// any of the threads, one call at a time. done counts the
// finished fits, of participants.size() * (1 + bootstrap). After a failure or a cancel nothing
// more goes to sink.
// Failed with what broke a fit off, naming the participant; OutputLost where the sink took no
// more; Cancelled through cancel.
Outcome FitAll(const std::vector<Participant>& participants, const RunSettings& run, const FitSink& sink,
               std::atomic<std::size_t>* done = nullptr, const std::atomic<bool>* cancel = nullptr);

// One participant's conditions fitted together (FitShared), after each was fitted on its own.
struct ParticipantShared {
    std::vector<std::size_t> conditions; // places among the participants fitted, in input order
    SharedFit fit;
};

// The joint fit of every participant with two conditions or more, from the fits of each on its
// own (results, by place; a likelihood fit's), as many at once as there are threads, in order of
// the participants' first appearance.
std::vector<ParticipantShared> FitSharedAll(const std::vector<Participant>& participants,
                                            const std::vector<const FitResult*>& results,
                                            const SharedParameters& shared, const RunSettings& run);

// For each of count fits, its joint fit and its place among that fit's conditions; no joint fit
// for a participant of one condition.
struct JointPlace {
    const SharedFit* fit = nullptr;
    std::size_t condition = 0;
};
std::vector<JointPlace> JointPlaces(std::size_t count, const std::vector<ParticipantShared>& joint);

} // namespace torvale::fit
