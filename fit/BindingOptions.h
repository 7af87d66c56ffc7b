#pragma once

#include "FitRun.h"
#include "ObservedData.h"
#include "SharedFit.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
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

} // namespace torvale::fit
