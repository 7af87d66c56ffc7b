// The R package's way into the project's libraries: it turns R values into the libraries' types
// and their results into R vectors, and decides nothing of its own.
#include "Batch.h"
#include "Failure.h"
#include "BindingOptions.h"
#include "FitRun.h"
#include "HeadlessWindow.h"
#include "Likelihood.h"
#include "ObservedData.h"
#include "ParameterTable.h"
#include "SimulationCheck.h"
#include "Report.h"
#include "Uniform.h"
#include "Validation.h"

#include <Rcpp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <variant>
#include <vector>

using namespace Rcpp;
using namespace torvale;

namespace {

// The seven parameters as the window's boxes take them: a text as typed, a number as it is.
std::array<ParameterInput, 7> Inputs(const List& values)
{
    // The list is read by position alone: the element at i belongs to ParameterTable[i], and names
    // on the list are not looked at. The loop below indexes all seven places, so a list of another
    // length must be turned away before it.
    if (values.size() != 7)
        stop("seven parameters are needed");
    std::array<ParameterInput, 7> inputs;
    for (std::size_t i = 0; i < 7; ++i) {
        const SEXP value = values[i];
        // Only vectors of length one pass, so c(1, 2) is refused under its parameter's name
        // instead of losing its second value. A plain NA in R is logical, matches neither branch
        // and is refused as well. Whole numbers are widened to double by Rf_asReal.
        if (TYPEOF(value) == STRSXP && Rf_length(value) == 1)
            inputs[i] = std::string(CHAR(STRING_ELT(value, 0)));
        else if ((TYPEOF(value) == REALSXP || TYPEOF(value) == INTSXP) && Rf_length(value) == 1)
            inputs[i] = Rf_asReal(value);
        else
            stop(std::string(ParameterTable[i].name) + " must be one number or one text");
    }
    return inputs;
}

// What R raises for parameters the window refuses: the notices and the parameter of each.
List Refused(const HeadlessWindow& window)
{
    // Both vectors are filled from the same window, entry by entry for each notice. The result is
    // an ordinary list rather than an R error, and the element name "refused" sets it apart from
    // the "failure" and "fault" lists of the other paths.
    return List::create(_["refused"] = wrap(window.notices), _["names"] = wrap(window.noticeNames));
}

// The seed travels as a double because R's integers end at 2147483647, half of the 32-bit unsigned
// range. The callers keep the value returned here and give it back to R with their results, so a
// run whose seed came from the clock can be repeated.
std::uint32_t SeedOrClock(const Nullable<double>& seed)
{
    if (seed.isNull())
        return SeedFromClock();
    const double value = as<double>(seed);
    // The test states what is allowed and negates it, so NA and NaN, for which comparisons are
    // false, are refused too. 3.5 fails because its floor is 3. What passes fits 32 bits exactly,
    // which the cast below depends on.
    if (!(value >= 0 && value <= 4294967295.0 && value == std::floor(value)))
        stop("seed must be a whole number from 0 to 4294967295");
    return static_cast<std::uint32_t>(value);
}

unsigned ThreadsOrCores(const Nullable<double>& threads)
{
    // hardware_concurrency may return 0 when the number of cores is unknown; the maximum turns
    // that into one thread.
    if (threads.isNull())
        return std::max(1u, std::thread::hardware_concurrency());
    const double value = as<double>(threads);
    if (!(value >= 1 && value <= 1024 && value == std::floor(value)))
        stop("threads must be a whole number from 1 to 1024");
    return static_cast<unsigned>(value);
}

// Cuts a CSV header at commas and line ends and drops empty pieces, so "a,b\n" gives a and b, and
// so does "a,,b". Headers joined from several parts can therefore carry a comma or a line end at
// the seams without producing a nameless column.
std::vector<std::string> Split(const std::string& header)
{
    std::vector<std::string> names;
    std::string name;
    for (const char c : header) {
        if (c == ',' || c == '\n') {
            if (!name.empty())
                names.push_back(name);
            name.clear();
        } else {
            name += c;
        }
    }
    // The last name has no separator after it when the header ends without a line end, so it is
    // still held in name here.
    if (!name.empty())
        names.push_back(name);
    return names;
}

// A data frame's columns as the fit's reader takes them: numbers, or texts (NA empty).
std::vector<fit::ColumnValues> Table(const List& columns)
{
    std::vector<fit::ColumnValues> table;
    const CharacterVector names = columns.names();
    for (R_xlen_t i = 0; i < columns.size(); ++i) {
        const SEXP values = columns[i];
        fit::ColumnValues column{as<std::string>(names[i]), {}};
        // Logical columns count as numbers: TRUE becomes 1, FALSE 0 and NA becomes NaN. Columns of
        // other types go through R's conversion to text below.
        if (TYPEOF(values) == REALSXP || TYPEOF(values) == INTSXP || TYPEOF(values) == LGLSXP) {
            const NumericVector numbers(values); // NA becomes NaN: no time, or unknown
            column.values = std::vector<double>(numbers.begin(), numbers.end());
        } else {
            const CharacterVector texts(values);
            std::vector<std::string> read;
            read.reserve(static_cast<std::size_t>(texts.size()));
            for (R_xlen_t k = 0; k < texts.size(); ++k)
                read.push_back(CharacterVector::is_na(texts[k]) ? std::string() : std::string(texts[k]));
            column.values = std::move(read);
        }
        table.push_back(std::move(column));
    }
    return table;
}

// What is wrong with the data: for a table its row and column name, for a file as the command says it.
List InputFault(const fit::InputError& error, const std::string& path = {})
{
    // The column name is given only when the error has a nonzero column. The path decides
    // "described": with the default empty path, as for a table, it stays empty, since there is no
    // file to name in a message.
    return List::create(_["fault"] = error.message, _["line"] = static_cast<double>(error.line),
                        _["column"] = error.column ? error.columnName : std::string(),
                        _["described"] = path.empty() ? std::string() : error.Describe(path));
}

// Rows of fields as the columns of a data frame: numbers, whole numbers or texts.
List Columns(const std::vector<std::vector<fit::Field>>& rows, const std::vector<std::string>& names)
{
    List columns(names.size());
    for (std::size_t k = 0; k < names.size(); ++k) {
        // The first row alone decides for text, so a column must hold text in all its rows or in
        // none: std::get throws on a field of another kind. Without rows both flags are false and
        // the column becomes an empty numeric one.
        const bool texts = !rows.empty() && std::holds_alternative<std::string>(rows.front()[k]);
        // One double among whole numbers makes the entire column numeric: the fields 3 and 2.5
        // come out as 3.0 and 2.5. That is why this test looks at every row while the one for text
        // looks at the first.
        const bool wholes = !rows.empty() && std::all_of(rows.begin(), rows.end(), [k](const auto& row) {
            return std::holds_alternative<std::int64_t>(row[k]);
        });
        if (texts) {
            CharacterVector column(rows.size());
            for (std::size_t r = 0; r < rows.size(); ++r)
                column[r] = std::get<std::string>(rows[r][k]);
            columns[k] = column;
        } else if (wholes) {
            IntegerVector column(rows.size());
            for (std::size_t r = 0; r < rows.size(); ++r)
                column[r] = static_cast<int>(std::get<std::int64_t>(rows[r][k]));
            columns[k] = column;
        } else {
            NumericVector column(rows.size());
            for (std::size_t r = 0; r < rows.size(); ++r) {
                const auto& field = rows[r][k];
                column[r] = std::holds_alternative<double>(field) ? std::get<double>(field)
                                                                  : static_cast<double>(std::get<std::int64_t>(field));
            }
            columns[k] = column;
        }
    }
    // Names and fields are matched by position. Each row therefore needs at least as many fields
    // as there are names, in the same order; the loops above index the rows without a check.
    columns.names() = wrap(names);
    return columns;
}

// R_CheckUserInterrupt leaves by a long jump when an interrupt is pending, which would skip C++
// destructors. It is therefore called only through R_ToplevelExec, which contains the jump and
// returns FALSE; the unused pointer is the signature that call asks for.
void CheckInterrupt(void*)
{
    R_CheckUserInterrupt();
}

// Runs work on a thread of its own while this one looks for an interrupt (Ctrl-C, Esc) every
// 100 ms; on one, sets cancel, waits for the work to notice it, and passes the interrupt to R.
template <class Work>
auto Interruptible(std::atomic<bool>& cancel, Work work)
{
    // launch::async forces a real thread; a deferred task would never become ready in the loop
    // below. R's interface belongs to the calling thread, so the work must not touch it: no
    // allocation, no wrap, no stop.
    auto future = std::async(std::launch::async, std::move(work));
    while (future.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        if (!R_ToplevelExec(CheckInterrupt, nullptr)) {
            // The flag must be set before the wait, or the wait would last until the work ended by
            // itself. The wait must come before the throw, because the work uses the caller's
            // local variables by reference and unwinding destroys them.
            cancel = true;
            future.wait();
            throw internal::InterruptedException();
        }
    }
    // Passes on the work's result, or rethrows here, on R's thread, an exception that ended the
    // work.
    return future.get();
}

} // namespace

// [[Rcpp::export(.simulate)]]
List Simulate(List values, double reactions, double series, Nullable<double> seed, Nullable<double> threads,
              double maxPasses)
{
    // Series and reaction numbers become R integer columns, so the largest int bounds both counts.
    // The casts to int while the rows are filled rely on this check.
    const double most = std::numeric_limits<int>::max();
    if (!(reactions >= 1 && series >= 1 && reactions <= most && series <= most && reactions == std::floor(reactions)
          && series == std::floor(series)))
        stop("reactions and series must be whole numbers from 1 to 2147483647");
    if (!(maxPasses >= 1 && maxPasses == std::floor(maxPasses)))
        stop("max_passes must be a whole number of at least 1");
    sim::BatchSettings settings;
    HeadlessWindow notices;
    const auto params = ReadParameters(Inputs(values), notices);
    if (!params)
        return Refused(notices);
    settings.params = *params;
    settings.reactions = static_cast<std::int64_t>(reactions);
    settings.series = static_cast<std::int64_t>(series);
    settings.seed = SeedOrClock(seed);
    settings.threads = ThreadsOrCores(threads);
    // Records arrive as the raw bytes of sim::Record, so the doubles reach R unrounded and no text
    // has to be parsed. Statistics are switched off below because only the columns are returned.
    settings.output = sim::Output::Records;
    settings.collectStatistics = false;
    settings.maxPasses = static_cast<std::int64_t>(maxPasses);
    settings.passLimitHint = "max_passes";
    // The product is formed in double because it can pass the range of int: 100000 reactions in
    // 50000 series make 5000000000 rows. It has to be compared with R's longest vector before the
    // cast to R_xlen_t.
    const double rows = reactions * series;
    if (rows > static_cast<double>(R_XLEN_T_MAX))
        stop("too many reactions for one data frame");
    const auto n = static_cast<R_xlen_t>(rows);
    // The vectors are allocated at full length here, on R's thread, because the worker may only
    // write into memory that already exists.
    IntegerVector seriesColumn(n), reaction(n);
    NumericVector time(n), mean(n), start(n), carry(n), passes(n);
    // The position runs on across all calls of the callback. RunBatch calls it under its writer's
    // lock and in series order, whatever thread ran the series, so a plain integer is enough and
    // the rows come out sorted by series, then reaction.
    R_xlen_t row = 0;
    std::atomic<bool> cancel{false};
    settings.cancel = &cancel;
    // The worker fills the vectors: it calls nothing of R's.
    const sim::BatchResult result = Interruptible(cancel, [&] {
        return sim::RunBatch(settings, [&](std::string_view bytes) {
        // RunBatch appends whole records before it hands a piece over, so a record is never split
        // between two calls. The conditions keep the reads inside the piece and the writes inside
        // the n rows.
        for (std::size_t at = 0; at + sizeof(sim::Record) <= bytes.size() && row < n; at += sizeof(sim::Record), ++row) {
            sim::Record r;
            // The bytes come from a character buffer that need not be aligned for a Record, so
            // they are copied into one instead of being read through a cast pointer.
            std::memcpy(&r, bytes.data() + at, sizeof r);
            seriesColumn[row] = static_cast<int>(r.series);
            reaction[row] = static_cast<int>(r.reaction);
            time[row] = r.reactionTime;
            mean[row] = r.stationaryMean;
            start[row] = r.startLevel;
            carry[row] = r.carryLevel;
            // The pass count is a 64-bit number and may exceed R's integers, so this column is
            // numeric while series and reaction are integer.
            passes[row] = static_cast<double>(r.passes);
        }
        // True says that the piece was taken. False would make RunBatch stop every series and
        // report lost output.
        return true;
        });
    });
    // After a failure the vectors may be filled only in part, so they are dropped and the message
    // alone goes back.
    if (!result.outcome.Ok())
        return List::create(_["failure"] = result.outcome.Why());
    // The names are set by position from the CSV header, so this order must stay that of the
    // header, which is also the order in which RunBatch writes its CSV fields.
    List columns = List::create(seriesColumn, reaction, time, mean, start, carry, passes);
    columns.names() = wrap(Split(std::string(sim::CsvHeader)));
    return List::create(_["columns"] = columns, _["seed"] = static_cast<double>(settings.seed));
}

// [[Rcpp::export(.log_lines)]]
List LogLines(List values, double reactions, Nullable<double> seed)
{
    if (!(reactions >= 1 && reactions == std::floor(reactions) && reactions <= std::numeric_limits<int>::max()))
        stop("reactions must be a whole number from 1 to 2147483647");
    const std::uint32_t used = SeedOrClock(seed);
    List lines;
    HeadlessWindow notices;
    try {
        // Each call of the callback adds one element holding that window's log. It builds R
        // objects, so RunClicks has to call it on R's thread. A false result means that the
        // parameters were refused, with the reasons in notices.
        if (!RunClicks(Inputs(values), static_cast<std::int64_t>(reactions), used,
                       [&](const HeadlessWindow& window) { lines.push_back(wrap(window.log)); }, notices))
            return Refused(notices);
    } catch (const Failure& failure) {
        // Only Failure becomes a returned value; other exceptions go on to Rcpp, which raises them
        // as R errors.
        return List::create(_["failure"] = std::string(failure.what()));
    }
    return List::create(_["lines"] = lines, _["seed"] = static_cast<double>(used));
}

// [[Rcpp::export(.trajectory)]]
List TrajectoryOf(List values, double reaction, Nullable<double> seed)
{
    if (!(reaction >= 1 && reaction == std::floor(reaction) && reaction <= std::numeric_limits<int>::max()))
        stop("reaction must be a whole number from 1 to 2147483647");
    const std::uint32_t used = SeedOrClock(seed);
    std::vector<PlotPoint> points;
    HeadlessWindow notices;
    try {
        // Unlike the log lines, which add up, the points are replaced at each call, so what
        // remains is the plot of the last window handed over.
        if (!RunClicks(Inputs(values), static_cast<std::int64_t>(reaction), used,
                       [&](const HeadlessWindow& window) { points = InhibitionPlot(window); }, notices))
            return Refused(notices);
    } catch (const Failure& failure) {
        return List::create(_["failure"] = std::string(failure.what()));
    }
    CharacterVector element(points.size());
    NumericVector x(points.size()), y(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        element[i] = points[i].element;
        x[i] = points[i].x;
        y[i] = points[i].y;
    }
    return List::create(_["points"] = List::create(_["element"] = element, _["x"] = x, _["y"] = y),
                        _["seed"] = static_cast<double>(used));
}

// [[Rcpp::export(.loglik)]]
List Loglik(List table, List series, List values, Nullable<double> resolution, double contamination,
            std::string rtColumn, std::string seriesColumn)
{
    HeadlessWindow notices;
    const auto parameters = ReadParameters(Inputs(values), notices);
    if (!parameters)
        return Refused(notices);
    const ModelParameters p = *parameters;
    fit::Participant observed;
    // size() counts columns, so a data frame with columns but no rows still takes this branch. The
    // list of series is read only when the table has no columns at all.
    if (table.size() > 0) {
        fit::Columns columns;
        columns.reactionTime = rtColumn;
        columns.series = seriesColumn;
        const auto read = fit::ObservedDataFromColumns(Table(table), columns);
        if (const auto* error = std::get_if<fit::InputError>(&read))
            return InputFault(*error);
        // No participant column is set above, and the first participant is the one whose
        // likelihood is computed.
        observed = std::get<fit::ObservedData>(read).participants.front();
    } else {
        std::vector<std::vector<double>> times;
        for (R_xlen_t i = 0; i < series.size(); ++i)
            times.push_back(as<std::vector<double>>(series[i])); // NA: a trial without a time
        auto read = fit::SeriesForLogLikelihood(times);
        // A fault in plain vectors has no row or column to point to, so it is raised as an R
        // error, whereas a fault in a table is returned with its place.
        if (const auto* fault = std::get_if<std::string>(&read))
            stop(*fault);
        observed = std::move(std::get<fit::Participant>(read));
    }
    const auto logLikelihood = fit::BindingLogLikelihood(
        observed, p, resolution.isNull() ? std::nullopt : std::optional<double>(as<double>(resolution)), contamination);
    if (const auto* fault = std::get_if<std::string>(&logLikelihood))
        stop(*fault);
    return List::create(_["value"] = std::get<double>(logLikelihood));
}

// [[Rcpp::export(.clock_seed)]]
double ClockSeed()
{
    return static_cast<double>(SeedFromClock());
}

// [[Rcpp::export(.fit)]]
List Fit(List table, std::string path, CharacterVector fixNames, CharacterVector fixTexts, CharacterVector freeNames,
         Nullable<double> seed, Nullable<double> threads, double bootstrap, std::string rtColumn,
         std::string participantColumn, std::string seriesColumn, std::string method, Nullable<double> resolution,
         Nullable<double> lapseShare, Nullable<double> noise, std::string conditionColumn, std::string sharedNames,
         std::string trialColumn, std::string correctColumn, bool ties)
{
    fit::BindingOptions options;
    // Names and texts are paired by position, so both vectors must have the same length. The texts
    // go on as typed, for ReadBindingOptions to interpret.
    for (R_xlen_t i = 0; i < fixNames.size(); ++i)
        options.fix.emplace_back(fixNames[i], fixTexts[i]);
    options.free = as<std::vector<std::string>>(freeNames);
    options.method = method;
    // An argument left NULL in R leaves the option as BindingOptions initialises it; the same
    // holds for the two below.
    if (resolution.isNotNull())
        options.resolution = as<double>(resolution);
    if (lapseShare.isNotNull())
        options.lapseShare = as<double>(lapseShare);
    if (noise.isNotNull())
        options.noise = as<double>(noise);
    options.ties = ties;
    options.shared = sharedNames;
    options.rtColumn = rtColumn;
    options.participantColumn = participantColumn;
    options.seriesColumn = seriesColumn;
    options.conditionColumn = conditionColumn;
    options.trialColumn = trialColumn;
    options.correctColumn = correctColumn;
    // This makes the cast to 64 bits well defined: NaN fails the comparison with its floor, and
    // infinity fails the bound. A whole number such as 200000 passes here and goes on to
    // ReadBindingOptions.
    if (!(bootstrap == std::floor(bootstrap) && std::fabs(bootstrap) < 1e15))
        stop("bootstrap must be a whole number from 0 to 100000");
    options.bootstrap = static_cast<std::int64_t>(bootstrap);
    fit::BindingSettings given = fit::ReadBindingOptions(options);
    // Refused parameters return as a list with their names, while any other fault in the options
    // is raised as an error. Both must be dealt with before given.run is used.
    if (!given.refused.empty())
        return List::create(_["refused"] = wrap(given.refused), _["names"] = wrap(given.refusedNames));
    if (!given.fault.empty())
        stop(given.fault);
    fit::RunSettings run = std::move(given.run);
    run.seed = SeedOrClock(seed);
    run.threads = ThreadsOrCores(threads);
    // These two refer into given, from which only run has been moved out, so given must live until
    // the end of the function.
    const fit::Columns& columns = given.columns;
    const std::optional<fit::SharedParameters>& shared = given.shared;
    std::variant<fit::ObservedData, fit::InputError> read;
    if (path.empty()) {
        read = fit::ObservedDataFromColumns(Table(table), columns);
    } else {
        // Binary mode keeps the platform from translating line ends, so the reader gets the file's
        // bytes as they are.
        std::ifstream file(path, std::ios::binary);
        if (!file)
            stop("cannot open " + path);
        read = fit::ReadObservedData(file, columns);
    }
    if (const auto* error = std::get_if<fit::InputError>(&read))
        return InputFault(*error, path);
    const auto& participants = std::get<fit::ObservedData>(read).participants;

    std::vector<fit::ParticipantFit> fitted;
    std::atomic<bool> cancel{false};
    const Outcome outcome = Interruptible(cancel, [&] {
        // The index handed over is ignored and the fits are simply appended, yet everything below
        // pairs fitted[i] with participants[i]. The fits must therefore arrive in the
        // participants' order, one call at a time.
        return fit::FitAll(participants, run, [&](std::size_t, fit::ParticipantFit&& f) {
            fitted.push_back(std::move(f));
            return true;
        }, nullptr, &cancel);
    });
    if (!outcome.Ok())
        return List::create(_["failure"] = outcome.Why());

    // The names and the fields of each row are built apart and meet only in Columns, by position.
    // Any block added to one must be added to the other at the same place and under the same
    // condition: here first the leading, interval, likelihood and standard columns, then the
    // shared ones, the status and the extras.
    std::vector<std::string> names = Split(fit::CsvLeadingColumns(!conditionColumn.empty())
                                           + (run.bootstrap ? std::string(fit::CsvIntervalColumns) : std::string())
                                           + (run.settings.method == fit::FitMethod::Likelihood ? fit::CsvLikelihoodColumns() : std::string())
                                           + fit::CsvStandardColumns());
    std::vector<std::vector<fit::Field>> rows;
    for (std::size_t i = 0; i < participants.size(); ++i)
        rows.push_back(fit::RowFields(participants[i], fitted[i].result, run.settings, fitted[i].intervals));
    std::vector<std::string> reports;
    for (std::size_t i = 0; i < participants.size(); ++i)
        reports.push_back(fit::Report(participants[i], fitted[i].result, run.settings, fitted[i].seconds, fitted[i].intervals));
    // The joint fit takes the separate results as input, so it can only follow them. The pointers
    // into fitted stay valid because nothing is added to that vector any more.
    if (shared) {
        std::vector<const fit::FitResult*> results;
        for (const auto& f : fitted)
            results.push_back(&f.result);
        const auto joint = fit::FitSharedAll(participants, results, *shared, run);
        // Turns the joint fits around, from one entry per group of conditions to one place per
        // participant, so that each row can take up the values of its own condition.
        const auto places = fit::JointPlaces(participants.size(), joint);
        for (std::size_t i = 0; i < participants.size(); ++i)
            for (fit::Field& field : fit::SharedRowFields(places[i].fit, places[i].condition, *shared))
                rows[i].push_back(std::move(field));
        for (const std::string& name : Split(fit::CsvSharedColumns()))
            names.push_back(name);
        for (const auto& j : joint) {
            std::vector<const fit::Participant*> conditions;
            for (const std::size_t c : j.conditions)
                conditions.push_back(&participants[c]);
            // The joint report is appended to that of the group's last condition, so it follows
            // the separate reports when they are read in order: for conditions 0, 1 and 2 it goes
            // to reports[2].
            reports[j.conditions.back()] += "\n" + fit::SharedReport(conditions, j.fit, *shared);
        }
    }
    for (std::size_t i = 0; i < participants.size(); ++i)
        rows[i].emplace_back(fitted[i].result.Status());
    names.push_back(Split(std::string(fit::CsvStatusColumn)).front());
    // Then what Python's estimates have after the command's columns.
    const bool errors = !columns.correct.empty();
    // The same flag, set when a column of correct answers was named, goes to ExtraFields and
    // ExtraColumns, which keeps the added fields and names equal in number.
    for (std::size_t i = 0; i < participants.size(); ++i)
        for (fit::Field& field : fit::ExtraFields(participants[i], fitted[i].result, errors))
            rows[i].push_back(std::move(field));
    for (const std::string& name : fit::ExtraColumns(errors))
        names.push_back(name);

    // The reactions simulated at each estimate, for plot(): participant (and condition), series,
    // reaction, reaction time.
    std::vector<std::string> who, condition;
    std::vector<int> seriesNumber, reactionNumber;
    std::vector<double> times;
    for (std::size_t i = 0; i < participants.size(); ++i) {
        const auto& series = fitted[i].result.fittedSeries;
        // The nested series are laid out as one row per reaction, numbered from 1 as R counts: the
        // third reaction of the first series gets series 1 and reaction 3.
        for (std::size_t s = 0; s < series.size(); ++s)
            for (std::size_t r = 0; r < series[s].size(); ++r) {
                who.push_back(participants[i].name);
                condition.push_back(participants[i].condition);
                seriesNumber.push_back(static_cast<int>(s + 1));
                reactionNumber.push_back(static_cast<int>(r + 1));
                times.push_back(series[s][r]);
            }
    }
    // What each fit compared, and each feature of the data against the band of data sets
    // simulated at the estimate: a row each, with the fit's place.
    std::vector<int> featureOf, checkOf;
    std::vector<std::string> featureLabel, checkName;
    std::vector<double> observedValue, fittedValue, checkObserved, low, high;
    std::vector<bool> outside;
    for (std::size_t i = 0; i < participants.size(); ++i) {
        for (const fit::FeatureRow& row : fit::FeatureTable(fitted[i].result)) {
            // The place is i + 1, which is the fit's row in the estimates, so R can index with it
            // directly.
            featureOf.push_back(static_cast<int>(i + 1));
            featureLabel.push_back(row.label);
            observedValue.push_back(row.observed);
            fittedValue.push_back(row.fitted);
        }
        // The check is optional; a fit without one adds no rows here, though its features are
        // still listed above.
        if (const auto& check = fitted[i].result.check)
            for (const fit::FeatureCheck& c : check->features) {
                checkOf.push_back(static_cast<int>(i + 1));
                checkName.emplace_back(c.name);
                checkObserved.push_back(c.observed);
                low.push_back(c.low);
                high.push_back(c.high);
                outside.push_back(c.outside);
            }
    }
    // With the likelihood, the points of each profile: the fit's place, the quantity held along
    // it, every quantity at the point and the log-likelihood there.
    std::vector<int> profileOf;
    std::vector<std::string> along;
    std::vector<std::vector<double>> quantities(fit::QuantityCount);
    std::vector<double> profileLoglik;
    for (std::size_t i = 0; i < participants.size(); ++i) {
        const fit::FitResult& r = fitted[i].result;
        // Skipped fits leave a gap rather than shift the others: if the second of three fits
        // failed, the places in the profiles are 1 and 3.
        if (!r.likelihood || !r.outcome.Ok())
            continue;
        // Each curve point becomes one row. A curve of 20 points adds 20 entries to profileOf,
        // along and profileLoglik and to every column of quantities, so all columns keep the same
        // length.
        for (std::size_t q = 0; q < fit::QuantityCount; ++q)
            for (const auto& point : r.likelihood->intervals[q].curve) {
                profileOf.push_back(static_cast<int>(i + 1));
                along.emplace_back(fit::QuantityNames[q]);
                for (std::size_t k = 0; k < fit::QuantityCount; ++k)
                    quantities[k].push_back(fit::QuantityOf(point.parameters, static_cast<fit::Quantity>(k)));
                profileLoglik.push_back(point.logLikelihood);
            }
    }
    // The columns for the quantities are pushed in a loop, named from the same array as the
    // "profile" texts, so a row's "profile" value is also the name of the column that was held
    // along it.
    List profiles = List::create(_["fit"] = wrap(profileOf), _["profile"] = wrap(along));
    for (std::size_t k = 0; k < fit::QuantityCount; ++k)
        profiles.push_back(wrap(quantities[k]), fit::QuantityNames[k]);
    profiles.push_back(wrap(profileLoglik), "loglik");
    // From here on the results are turned into R objects, which is possible because the worker has
    // ended and this is R's own thread.
    return List::create(_["estimates"] = Columns(rows, names), _["reports"] = wrap(reports), _["profiles"] = profiles,
                        _["features"] = List::create(_["fit"] = wrap(featureOf), _["feature"] = wrap(featureLabel),
                                                     _["observed"] = wrap(observedValue), _["fitted"] = wrap(fittedValue)),
                        _["checks"] = List::create(_["fit"] = wrap(checkOf), _["feature"] = wrap(checkName),
                                                   _["observed"] = wrap(checkObserved), _["low"] = wrap(low),
                                                   _["high"] = wrap(high), _["outside"] = wrap(outside)),
                        _["seed"] = static_cast<double>(run.seed),
                        _["fitted"] = List::create(_["participant"] = wrap(who), _["condition"] = wrap(condition),
                                                   _["series"] = wrap(seriesNumber), _["reaction"] = wrap(reactionNumber),
                                                   _["reaction_time"] = wrap(times)));
}

// [[Rcpp::export(.parameters)]]
List Parameters()
{
    CharacterVector names, texts;
    for (const ParameterInfo& parameter : ParameterTable) {
        names.push_back(std::string(parameter.name));
        texts.push_back(std::string(parameter.initialText));
    }
    // The deviance is twice a difference in log-likelihood, so the drop that bounds an interval is
    // doubled to give R the threshold on that scale.
    return List::create(_["names"] = names, _["initial"] = texts, _["max_passes"] = static_cast<double>(DefaultMaxPasses),
                        _["interval_deviance"] = 2 * fit::IntervalDrop);
}
