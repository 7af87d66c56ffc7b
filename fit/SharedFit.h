#pragma once

#include "LikelihoodFit.h"
#include "ObservedData.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvale::fit {

// The conditions of one participant fitted together by the likelihood, some parameters in
// common and the rest each condition's own, against the fits of each condition on its own: the
// likelihood-ratio test of whether the conditions share those parameters.
struct SharedFit {
    std::vector<ModelParameters> estimates; // per condition, alike in the shared parameters
    std::vector<double> lapseShares;        // per condition
    double logLikelihood = 0;               // of the conditions together, in the times' unit
    double freeLogLikelihood = 0;           // of every parameter each condition's own (see FitShared)
    int degrees = 0;                        // parameters fewer than the own fits have together
    double statistic = 0;                   // twice the log-likelihoods' difference, at least 0
    double p = 1;                           // P(chi-square with `degrees` degrees >= statistic)
    int evaluations = 0;
    bool exact = false;                     // every condition's times exact, without timing noise
    // Failed where the joint fit could not be made; nothing else is set then.
    Outcome outcome;
};

// Which parameters (in ParameterTable's order) are shared; M is held and never counted.
using SharedParameters = std::array<bool, 7>;

// The joint fit of the conditions, each with its own likelihood fit (those supply the start, the
// times' resolution and the timing noise). The lapse share, and the noise where it was estimated,
// stay each condition's own. The free log-likelihood is the sum of the own fits', or more where a
// search from the joint estimate with nothing shared finds more.
SharedFit FitShared(const std::vector<const Participant*>& conditions,
                    const std::vector<const LikelihoodEstimate*>& own, const SharedParameters& shared,
                    const LikelihoodSearchSettings& settings);

// "a1, a0 and c1"
std::string SharedNames(const SharedParameters& shared);

// Names separated by commas ("a1,a0,c1"), each one of A a1 a0 c1 c0 y0; nothing for another
// name, M (held, so shared already) or none at all.
std::optional<SharedParameters> ReadShared(std::string_view names);

} // namespace torvale::fit
