/*
 * Turns command-line arguments into an Options value, a request for help or version, or a
 * UsageError with the text to show. ParseCommandLine walks the arguments from left to right,
 * writes what it accepts straight into the columns and fit settings, and stops at the first
 * argument it refuses. Rules that join two options wait until the walk is over, so the order in
 * which they were typed does not matter. HelpText describes the same options by hand and has to be
 * kept in step with the parser.
 */
#include "Options.h"

#include "ParameterTable.h"

#include <limits>
#include <string_view>

namespace torvale::fitcli {
namespace {

using cli::ParseInteger;

// A number above 0, read as the window reads its boxes.
std::optional<double> ReadPositive(const std::string& text)
{
    // Borrows the reading rule of parameter A and drops its message, because the callers word
    // their own errors for the option at hand. A change to what A accepts therefore also changes
    // --resolution, --lapse-share and --noise.
    return fit::ReadHeldValue(PlaceA, text).value;
}

} // namespace

// The program's own name must not be among the arguments, since the first element is already read
// as an option or a file. A repeated single-value option such as --seed overwrites the earlier
// one, while --fix and --free act on one parameter at a time and so add up.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments)
{
    Options options;
    // Kept apart from options.file, whose default "-" looks the same as a "-" that was typed. With
    // the flag, "- data.csv" is refused as two files.
    bool fileGiven = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        // Anything without two leading dashes is taken as the file, so "-x" is a file name here
        // and not an unknown option.
        if (!argument.starts_with("--") || argument == "-") {
            if (fileGiven)
                return UsageError{"more than one file: '" + options.file + "' and '" + std::string(argument) + "'"};
            options.file = std::string(argument);
            fileGiven = true;
            continue;
        }
        const std::size_t equals = argument.find('=');
        // The two dashes put any '=' at position 2 or later, so equals - 2 cannot wrap around. For
        // "--seed=5" equals is 6 and the name is the 4 characters from position 2, "seed".
        const std::string name(argument.substr(2, equals == std::string_view::npos ? std::string_view::npos : equals - 2));
        std::optional<std::string> value;
        // Splitting at the first '=' leaves later ones in the value: "--fix=A=0.2" gives the name
        // "fix" and the value "A=0.2". "--plot=" gives an empty value, which still counts as
        // given.
        if (equals != std::string_view::npos)
            value = std::string(argument.substr(equals + 1));
        // Takes the next argument when none was attached by '=', and moves i past it so the loop
        // does not read it again. The argument is taken whatever it looks like: in "--seed --csv"
        // the text "--csv" becomes the seed's value and is then refused as a number.
        const auto needValue = [&]() -> bool {
            if (!value && i + 1 < arguments.size())
                value = arguments[++i];
            return value.has_value();
        };

        // Returns at once, so arguments after --help are not looked at, but a mistake before it is
        // still reported first.
        if (name == "help")
            return ShowHelp{};
        if (name == "version")
            return ShowVersion{};
        if (name == "csv") {
            if (value)
                return UsageError{"option '--csv' takes no value"};
            options.csv = true;
            continue;
        }
        if (name == "no-ties") {
            if (value)
                return UsageError{"option '--no-ties' takes no value"};
            options.settings.ties = false;
            continue;
        }
        // Unknown names are turned away before a value is fetched, so a misspelt last option is
        // called unknown instead of lacking a value. A new option with a value needs its name here
        // and a branch below; with the name alone it would be accepted and do nothing.
        if (name != "rt-column" && name != "participant-column" && name != "series-column" && name != "trial-column"
            && name != "condition-column" && name != "shared" && name != "correct-column"
            && name != "fix"
            && name != "free" && name != "seed" && name != "threads" && name != "bootstrap" && name != "plot"
            && name != "method" && name != "resolution" && name != "lapse-share" && name != "noise")
            return UsageError{"unknown option '--" + name + "'"};
        if (!needValue())
            return UsageError{"option '--" + name + "' needs a value"};

        if (name == "rt-column") {
            options.columns.reactionTime = *value;
        } else if (name == "participant-column") {
            // The flag records that the option was used, even when the name given equals the
            // default one.
            options.columns.participant = *value;
            options.columns.participantNamed = true;
        } else if (name == "series-column") {
            options.columns.series = *value;
            options.columns.seriesNamed = true;
        } else if (name == "trial-column") {
            options.columns.trial = *value;
        } else if (name == "condition-column") {
            if (value->empty())
                return UsageError{"option '--condition-column' needs a column name"};
            options.columns.condition = *value;
        } else if (name == "correct-column") {
            if (value->empty())
                return UsageError{"option '--correct-column' needs a column name"};
            options.columns.correct = *value;
        } else if (name == "shared") {
            options.shared = fit::ReadShared(*value);
            if (!options.shared)
                return UsageError{"option '--shared' takes parameter names separated by commas, from A a1 a0 c1 c0 y0"};
        } else if (name == "fix") {
            // The value is itself NAME=VALUE: for "M=5" at is 1, the name "M" and the rest "5".
            // Without an '=' the parameter stays empty and the error returns before at + 1 is
            // used.
            const std::size_t at = value->find('=');
            const auto parameter = at == std::string::npos ? std::nullopt : fit::ParameterIndex(value->substr(0, at));
            if (!parameter)
                return UsageError{"option '--fix' takes NAME=VALUE with NAME one of A a1 a0 c1 c0 M y0"};
            // The value is judged by the rule of its own parameter, and the reader's message
            // becomes the usage error.
            const fit::HeldValue held = fit::ReadHeldValue(*parameter, value->substr(at + 1));
            if (!held.value)
                return UsageError{held.message};
            // --fix and --free take effect in the order typed: "--fix M=5 --free M" leaves M free,
            // the reverse holds it at 5.
            options.settings.fixed[*parameter] = held.value;
        } else if (name == "free") {
            const auto parameter = fit::ParameterIndex(*value);
            if (!parameter)
                return UsageError{"option '--free' takes one of A a1 a0 c1 c0 M y0"};
            options.settings.fixed[*parameter].reset();
        } else if (name == "seed") {
            options.seed = ParseInteger<std::uint32_t>(*value, 0, std::numeric_limits<std::uint32_t>::max());
            if (!options.seed)
                return UsageError{"option '--seed' takes a whole number from 0 to 4294967295"};
        } else if (name == "plot") {
            // The comparison minds upper and lower case, so "fit.PNG" is refused. Checking here
            // reports a bad name before any fitting starts.
            if (!value->ends_with(".png") && !value->ends_with(".pdf"))
                return UsageError{"option '--plot' takes a file name ending in .png or .pdf"};
            options.plotFile = *value;
        } else if (name == "method") {
            if (*value == "likelihood")
                options.settings.method = fit::FitMethod::Likelihood;
            else if (*value == "features")
                options.settings.method = fit::FitMethod::Features;
            else
                return UsageError{"option '--method' takes likelihood or features"};
        } else if (name == "resolution") {
            const auto read = ReadPositive(*value);
            // True for every accepted text, not just for zero: either a positive number was read
            // or the text is exactly "0". In the second case read is empty and value_or stores
            // 0.0.
            const bool zero = read || *value == "0";
            if (!zero)
                return UsageError{"option '--resolution' takes what the times were rounded to: a number, 0 for exact times"};
            options.settings.resolution = read.value_or(0.0);
        } else if (name == "lapse-share") {
            if (*value != "estimate") {
                const auto read = ReadPositive(*value);
                // Written as a negated comparison so that a NaN would be refused too. A share of 1
                // is out, 0.99 is in.
                if (!read || !(*read < 1))
                    return UsageError{"option '--lapse-share' takes estimate or a share above 0 and below 1"};
                options.settings.lapseShare = read;
            }
        } else if (name == "noise") {
            // An empty noise means it is estimated, 0.0 that there is none beside the rounding,
            // and another number that it is held there. Zero needs its own branch because
            // ReadPositive reads numbers above 0.
            if (*value == "estimate") {
                options.settings.noise.reset();
            } else if (*value == "rounding" || *value == "0") {
                options.settings.noise = 0.0;
            } else {
                const auto read = ReadPositive(*value);
                if (!read)
                    return UsageError{"option '--noise' takes estimate, rounding or the noise's standard deviation"};
                options.settings.noise = read;
            }
        } else if (name == "bootstrap") {
            const auto count = ParseInteger<int>(*value, 0, 100000);
            if (!count)
                return UsageError{"option '--bootstrap' takes a whole number from 0 to 100000"};
            options.bootstrap = *count;
        } else if (name == "threads") {
            // Starts at 1 although Options uses 0 for every core: that choice is made by leaving
            // the option out.
            const auto threads = ParseInteger<unsigned>(*value, 1, 1024);
            if (!threads)
                return UsageError{"option '--threads' takes a whole number from 1 to 1024"};
            options.threads = *threads;
        }
    }
    // Waits for the end of the loop because M and y0 may be set or freed in either order. The rule
    // applies when both are held, and equality passes: with M at 10, y0 = 12 is refused and y0 =
    // 10 is accepted.
    if (options.settings.fixed[PlaceM] && options.settings.fixed[PlaceY0] && *options.settings.fixed[PlaceY0] > *options.settings.fixed[PlaceM])
        return UsageError{"Y0 between 0 and M"};
    // Checked after the loop as well, so --shared may come before the options it depends on.
    if (options.shared && options.columns.condition.empty())
        return UsageError{"option '--shared' needs --condition-column: the conditions to fit together"};
    if (options.shared && options.settings.method != fit::FitMethod::Likelihood)
        return UsageError{"option '--shared' needs --method likelihood"};
    return options;
}

std::string HelpText()
{
    // A raw string, so spaces and line breaks print as they stand here. The defaults in
    // parentheses are plain text, not read from Columns or FitSettings, so a changed default has
    // to be changed here too.
    return R"(Usage: torvale-fit [OPTION]... [FILE]
Estimates the parameters of the inhibition model from observed reaction times, one participant
at a time. FILE is comma-separated with a header row; without FILE, or with -, standard input.

  --rt-column NAME           the reaction times (reaction_time)
  --participant-column NAME  who reacted (participant; without it, one participant "1")
  --series-column NAME       a new series starts where this changes (series; without it, one series)
  --trial-column NAME        the trials of each series numbered from 1: a number skipped is a
                             trial without a time, as is an empty time, NA or NaN
  --condition-column NAME    fit each participant per condition named in this column; a change
                             of condition starts a new series
  --correct-column NAME      whether each response was correct (1 or 0, true or false), to count
                             the errors in the report; their times are fitted as they are
  --shared NAMES             with conditions and the likelihood: fit each participant's
                             conditions together as well, these parameters (say a1,a0,c1,c0,y0)
                             in common, and test that against every parameter each one's own
  --method METHOD            likelihood: maximum likelihood with the exact likelihood, with
                             95 % profile-likelihood intervals; features: the distance between
                             summary features of the data and of simulations (features)
  --resolution R             with the likelihood: what the times were rounded to (read from
                             the times: the coarsest 1, 2 or 5 times a power of ten they are
                             all multiples of); 0 takes them as exact
  --lapse-share P            with the likelihood: the share of lapses, reactions whose times
                             the model does not explain, held at P (estimate)
  --noise SIGMA              with the likelihood: a Gaussian timing error beside the clock's
                             rounding, its standard deviation estimated (estimate), held at
                             SIGMA, or none (rounding, the default)
  --no-ties                  take no reactions that tie at the fastest time for A (free of
                             pauses) nor faster ones for strays: leave A to the fit, as for a
                             clock whose gaps gather times on a few values
  --fix NAME=VALUE           hold a parameter (A a1 a0 c1 c0 M y0) at a value; M is held at 10
  --free NAME                let a held parameter move (for M: the scale of the levels is then
                             left to the search, since scaling them changes no reaction time)
  --seed X                   the simulations' seed (default from the clock, printed on stderr)
  --bootstrap B              95 % intervals from B data sets simulated at each estimate and
                             fitted again (parametric bootstrap)
  --threads T                fits run at once (every core); the estimates are the same
  --csv                      a row per participant instead of the report, its last column the
                             status: converged, converged with warnings and which, or failed
                             and why
  --plot FILE                observed against fitted, per participant (.png or .pdf)
  --help, --version

Each participant is written as soon as it and those before it are fitted.

A participant whose data the fit refuses (too few reactions, all the same, times out of range),
or whose fit fails, gets a row that says why, and the others are still fitted.

Exit status: 0 on success, 2 for a usage error or bad input, 1 for a failure (a participant
refused or not fitted, output that cannot be written), 130 or 143 when interrupted by SIGINT or
SIGTERM.
)";
}

} // namespace torvale::fitcli
