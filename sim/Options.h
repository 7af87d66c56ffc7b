#pragma once

#include "Batch.h"
#include "CommandLine.h"
#include "ParameterTable.h"
#include "SeriesEngine.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace torvale::sim {

struct Options {
    // The seven parameter texts, in the order A, a1, a0, c1, c0, M, y0.
    std::array<std::string, 7> parameterTexts = InitialTexts();
    std::int64_t reactions = 10;
    std::int64_t series = 1;
    std::optional<std::uint32_t> seed;
    unsigned threads = 0; // 0: every core
    Output output = Output::Summary;
    std::string plotFile;
    std::int64_t maxPasses = DefaultMaxPasses;
};

using cli::ShowHelp;
using cli::ShowVersion;
using cli::UsageError;
using ParsedCommandLine = cli::Parsed<Options>;

// GNU-style options: "--name value" and "--name=value".
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

std::string HelpText();

} // namespace torvale::sim
