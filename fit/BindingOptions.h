#pragma once

#include "FitRun.h"
#include "ObservedData.h"
#include "SharedFit.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace torvale::fit {

// A fit's options as the bindings take them from their callers, named as Python and R name them.
struct BindingOptions {
    std::vector<std::pair<std::string, std::string>> fix{}; // a parameter and its text, read as the window reads its boxes
    std::vector<std::string> free{};
    std::string method = "features";
    std::optional<double> resolution{}; // none: read from the times
    std::optional<double> lapseShare{}; // none: estimated
    std::optional<double> noise{};      // none: estimated
    bool ties = true;
    std::int64_t bootstrap = 0; // data sets simulated at each estimate and fitted again
    std::string shared{};       // names, comma-separated; empty: no joint fit
    std::string rtColumn = "reaction_time";
    std::string participantColumn = "participant";
    std::string seriesColumn = "series";
    std::string conditionColumn{}, trialColumn{}, correctColumn{};
};

// The options read: the run's settings (but its seed and threads, which each binding takes as its
// callers give them), the columns and what the conditions share; or held values the window
// refuses (its notices, with the parameter of each), or another fault in words.
struct BindingSettings {
    RunSettings run;
    Columns columns;
    std::optional<SharedParameters> shared;
    std::vector<std::string> refused;      // the window's notices
    std::vector<std::string> refusedNames; // the parameter of each
    std::string fault;
};
BindingSettings ReadBindingOptions(const BindingOptions& options);

// The series a binding's loglik() takes as lists of times (NaN a trial without a time), or what
// is wrong with them.
std::variant<Participant, std::string> SeriesForLogLikelihood(const std::vector<std::vector<double>>& series);
// What a binding's loglik() gives: the log-likelihood of the participant's times at the
// parameters, with the resolution read from the times where none is given; or what is wrong
// with the resolution or the share of lapses.
std::variant<double, std::string> BindingLogLikelihood(const Participant& observed, const ModelParameters& p,
                                                       std::optional<double> resolution, double lapseShare);

} // namespace torvale::fit
