#pragma once

#include "CommandLine.h"

#include "Fit.h"
#include "ObservedData.h"
#include "SharedFit.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace torvale::fitcli {

struct Options {
    std::string file = "-"; // "-": standard input
    fit::Columns columns;
    fit::FitSettings settings;
    std::optional<std::uint32_t> seed;
    unsigned threads = 0; // 0: every core
    int bootstrap = 0;    // data sets simulated at each estimate and fitted again
    bool csv = false;
    std::string plotFile;
    std::optional<fit::SharedParameters> shared; // conditions fitted together with these in common
};

using cli::ShowHelp;
using cli::ShowVersion;
using cli::UsageError;
using ParsedCommandLine = cli::Parsed<Options>;

// GNU-style options ("--name value", "--name=value") and at most one file.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

std::string HelpText();

} // namespace torvale::fitcli
