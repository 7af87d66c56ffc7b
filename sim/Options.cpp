/*
 * Turns the command line into options, or into a request for help or the version, or into a usage
 * error that names the argument at fault. One pass over the arguments splits each into a name and
 * an optional inline value, then handles flags, model parameters and run options in that order.
 * The first error ends the pass, and conditions that involve several options wait until it is
 * over. Model parameters are stored as text, since their validation happens when the simulation
 * starts. The help text repeats option names and limits that the parser holds, so the two must
 * change together.
 */
#include "Options.h"

#include <limits>
#include <string_view>

namespace torvale::sim {
namespace {

using cli::ParseInteger;

} // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments)
{
    Options options;
    bool csv = false;
    bool log = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (!argument.starts_with("--"))
            return UsageError{"unexpected argument '" + std::string(argument) + "'"};
        const std::size_t equals = argument.find('=');
        // For "--seed=7" the sign is at 6, so the name is the 4 characters from 2, "seed", and the
        // value is "7". Only the first sign splits, so a value may contain others.
        const std::string name(argument.substr(2, equals == std::string_view::npos ? std::string_view::npos : equals - 2));
        std::optional<std::string> inlineValue;
        // "--name=" gives an empty value, which is not the same as none: the next argument is then
        // left alone.
        if (equals != std::string_view::npos)
            inlineValue = std::string(argument.substr(equals + 1));

        const auto flag = [&](bool& target) -> std::optional<UsageError> {
            if (inlineValue)
                return UsageError{"option '--" + name + "' takes no value"};
            target = true;
            return std::nullopt;
        };
        std::optional<std::string> value;
        const auto takeValue = [&]() -> bool {
            if (inlineValue) {
                value = inlineValue;
                return true;
            }
            if (i + 1 >= arguments.size())
                return false;
            // Advancing i keeps the loop from reading the value as an option. The next argument is
            // taken whatever it looks like, so "--y0 -1" passes "-1" on.
            value = arguments[++i];
            return true;
        };

        // Returns at once, so arguments after it are not looked at, while an error before it has
        // already been returned.
        if (name == "help")
            return ShowHelp{};
        if (name == "version")
            return ShowVersion{};
        if (name == "csv" || name == "log") {
            if (auto error = flag(name == "csv" ? csv : log))
                return *error;
            continue;
        }

        if (const auto p = ParameterIndex(name)) {
            if (!takeValue())
                return UsageError{"option '--" + name + "' needs a value"};
            // A repeated option overwrites the earlier text, so the last one counts.
            options.parameterTexts[*p] = *value;
            continue;
        }

        // Names are checked before a value is taken, so an unknown option at the end is reported
        // as unknown and not as lacking a value. The final else below relies on this list: only
        // "plot" can reach it, and a new name needs a branch of its own.
        if (name != "reactions" && name != "series" && name != "seed" && name != "threads" && name != "plot"
            && name != "max-passes")
            return UsageError{"unknown option '--" + name + "'"};
        if (!takeValue())
            return UsageError{"option '--" + name + "' needs a value"};
        // Reads value, so it may be called only after takeValue has succeeded.
        const auto bad = [&](std::string_view range) {
            return UsageError{"option '--" + name + "' takes " + std::string(range) + ", not '" + *value + "'"};
        };
        constexpr auto most = std::numeric_limits<std::int64_t>::max();
        if (name == "reactions" || name == "series" || name == "max-passes") {
            const auto number = ParseInteger<std::int64_t>(*value, 1, most);
            if (!number)
                return bad("a whole number of at least 1");
            (name == "reactions" ? options.reactions : name == "series" ? options.series : options.maxPasses) = *number;
        } else if (name == "seed") {
            options.seed = ParseInteger<std::uint32_t>(*value, 0, std::numeric_limits<std::uint32_t>::max());
            // Tests whether a number was parsed, not what it is: "--seed 0" is accepted, and stays
            // distinct from no seed, for which the clock is used.
            if (!options.seed)
                return bad("a whole number from 0 to 4294967295");
        } else if (name == "threads") {
            // Starts at 1 because 0 in the options stands for every core.
            const auto number = ParseInteger<unsigned>(*value, 1, 1024);
            if (!number)
                return bad("a whole number from 1 to 1024");
            options.threads = *number;
        } else {
            // The comparison is case-sensitive: "times.PNG" is refused.
            if (!value->ends_with(".png") && !value->ends_with(".pdf"))
                return UsageError{"option '--plot' takes a file name ending in .png or .pdf"};
            options.plotFile = *value;
        }
    }
    // Checked after the loop, so the order of the two flags does not matter.
    if (csv && log)
        return UsageError{"--csv and --log cannot be used together"};
    options.output = csv ? Output::Csv : log ? Output::Log : Output::Summary;
    // Parsing allows the full 64-bit range; this narrower limit keeps the product of the two,
    // about 4.6e18 at most, within the int64 that the progress total needs. The pass limit is not
    // part of that product and keeps the wider range.
    if (options.series > std::numeric_limits<std::int32_t>::max()
        || options.reactions > std::numeric_limits<std::int32_t>::max())
        return UsageError{"at most 2147483647 series and 2147483647 reactions in each"};
    return options;
}

std::string HelpText()
{
    // The raw string is broken once to insert DefaultMaxPasses, so that figure follows the
    // constant. The other defaults are typed in and have to be kept in step with Options by hand.
    return R"(Usage: torvale-sim [options]

Simulates series of reactions of the stochastic inhibition model and writes a summary, a CSV
table or the phase log of every reaction.

Model parameters, read as the window reads its boxes with a point as the decimal separator:
  --A TEXT         critical amount of work time (default 5)
  --a1 TEXT        rise rate of inhibition during work (default 1)
  --a0 TEXT        fall rate of inhibition during a pause (default 1)
  --c1 TEXT        shape of the work-phase variate (default 0.5)
  --c0 TEXT        shape of the decay-phase variate (default 0.5)
  --M TEXT         ceiling of inhibition (default 10)
  --y0 TEXT        inhibition at the start of each series (default 5)

Run:
  --reactions N    reactions in each series (default 10)
  --series S       independent series, each starting at y0 (default 1)
  --seed X         generator seed, 0 to 4294967295; series 1 draws from the window's generator
                   seeded with X. Without it the seed comes from the clock and is printed.
  --threads T      worker threads (default: every core); the output is the same for every T
  --max-passes N   stop with an error when a reaction has not ended after N passes
                   (default )" + std::to_string(DefaultMaxPasses) + R"()

Output (the summary when neither --csv nor --log is given):
  --csv            one row per reaction: series,reaction,reaction_time,stationary_mean,
                   start_level,carry_level,passes
  --log            the window's log lines of every reaction, each reaction headed by
                   "# series S reaction R"
  --plot FILE      also draw a histogram of the reaction times (.png or .pdf)
  --help           show this text
  --version        show the version

Exit status: 0 on success, 2 for a usage error or rejected parameters, 1 for a failure during
the simulation.
)";
}

} // namespace torvale::sim
