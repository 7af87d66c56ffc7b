#pragma once

#include "Failure.h"
#include "NumberFormat.h"
#include "Simd.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// What the command-line tools share: the outcomes of reading their options, number reading and
// writing, and what every one of them does before its own work.
namespace torvale::cli {

struct ShowHelp {};
struct ShowVersion {};
struct UsageError {
    std::string message;
};

template <class Options>
using Parsed = std::variant<Options, ShowHelp, ShowVersion, UsageError>;

template <class Integer>
std::optional<Integer> ParseInteger(std::string_view text, Integer lowest, Integer highest)
{
    Integer value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < lowest || value > highest)
        return std::nullopt;
    return value;
}

using torvale::General;

// Help, version and usage errors (status 2), then TORVALE_SIMD, then the tool's own work; a
// failure it does not handle itself is a message and status 1.
template <class Options, class Run>
int Main(std::string_view program, std::string_view version, const Parsed<Options>& parsed,
         const std::string& help, Run run)
{
    const auto shown = [program](const std::string& text) {
        errno = 0;
        if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0)
            return 0;
        std::cerr << program << ": cannot write the output: " << std::strerror(errno ? errno : EIO) << '\n';
        return 1;
    };
    if (std::holds_alternative<ShowHelp>(parsed))
        return shown(help);
    if (std::holds_alternative<ShowVersion>(parsed))
        return shown(std::string(program) + ' ' + std::string(version) + '\n');
    if (const auto* error = std::get_if<UsageError>(&parsed)) {
        std::cerr << program << ": " << error->message << "\nTry '" << program << " --help'.\n";
        return 2;
    }
    if (const auto refused = simd::ForceFromEnvironment())
        std::cerr << program << ": " << *refused << '\n';
    try {
        return run(std::get<Options>(parsed));
    } catch (...) {
        std::cerr << program << ": " << CurrentExceptionText() << '\n';
        return 1;
    }
}

} // namespace torvale::cli
