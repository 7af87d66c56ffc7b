// The C++ side of the torvale Python package: the window's simulation, the batch simulator and
// the fitting code, called with the GIL released and stopped by Ctrl-C.
#include "Batch.h"
#include "Failure.h"
#include "HeadlessWindow.h"
#include "BindingOptions.h"
#include "FitRun.h"
#include "Likelihood.h"
#include "ObservedData.h"
#include "ParameterTable.h"
#include "Report.h"
#include "Simulation.h"
#include "TrialKernel.h"
#include "Uniform.h"
#include "Validation.h"

#include <pybind11/numpy.h>
#include <unistd.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <chrono>
#include <functional>
#include <future>
#include <limits>
#include <new>
#include <map>
#include <sstream>
#include <thread>

namespace py = pybind11;
using namespace torvale;

namespace {

// Raised as torvale.ParameterError with the notices in the order the window shows them, and the
// parameter each is about.
struct ParametersRejected {
    std::vector<std::string> messages;
    std::vector<std::string> names;
};


// Raised as torvale.SimulationError with the failure's text.
struct SimulationFailed {
    std::string text;
};
// Raised as ValueError.
struct BadInput {
    std::string text;
};
// Raised as MemoryError.
struct TooLarge {
    std::string text;
};

// Runs work on a thread of its own while this one waits without the GIL, looking for Ctrl-C
// every 100 ms; on Ctrl-C, sets cancel, waits for work to notice it, and raises KeyboardInterrupt.
// tick, when given, runs with the GIL every time it looks.
template <class Work>
auto Interruptible(std::atomic<bool>& cancel, Work work, const std::function<void()>& tick = {})
{
    auto future = std::async(std::launch::async, std::move(work));
    for (;;) {
        {
            py::gil_scoped_release release;
            if (future.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready)
                break;
        }
        if (tick)
            tick();
        if (PyErr_CheckSignals() != 0) {
            cancel = true;
            {
                py::gil_scoped_release release;
                future.wait();
            }
            throw py::error_already_set();
        }
    }
    return future.get();
}

std::array<ParameterInput, 7> Inputs(const std::vector<py::object>& values)
{
    if (values.size() != 7)
        throw BadInput{"seven parameters are needed"};
    std::array<ParameterInput, 7> inputs;
    for (std::size_t i = 0; i < 7; ++i) {
        if (py::isinstance<py::str>(values[i]))
            inputs[i] = values[i].cast<std::string>();
        else
            inputs[i] = values[i].cast<double>();
    }
    return inputs;
}

// The notices of a window that refused its parameters, as torvale.ParameterError carries them.
ParametersRejected Rejected(const HeadlessWindow& window)
{
    return {window.notices, window.noticeNames};
}

std::uint32_t SeedOrClock(const std::optional<std::int64_t>& seed)
{
    if (!seed)
        return SeedFromClock();
    if (*seed < 0 || *seed > 0xFFFFFFFFll)
        throw BadInput{"seed must be a whole number from 0 to 4294967295"};
    return static_cast<std::uint32_t>(*seed);
}

unsigned ThreadsOrCores(const std::optional<std::int64_t>& threads)
{
    if (!threads)
        return std::max(1u, std::thread::hardware_concurrency());
    if (*threads < 1 || *threads > 1024)
        throw BadInput{"threads must be a whole number from 1 to 1024"};
    return static_cast<unsigned>(*threads);
}

// The window's reactions, one Start click each, from a fresh window seeded with seed; after each,
// look(window) sees what the window shows.
void RunWindow(const std::vector<py::object>& values, std::int64_t reactions, std::uint32_t seed,
               const std::function<void(const HeadlessWindow&)>& look)
{
    if (reactions < 1)
        throw BadInput{"reactions must be at least 1"};
    const auto inputs = Inputs(values);
    std::atomic<bool> cancel{false};
    // A refusal or a failure travels back to this thread through the future.
    Interruptible(cancel, [&] {
        HeadlessWindow notices;
        if (!RunClicks(inputs, reactions, seed, look, notices, [&] { return cancel.load(); }))
            throw Rejected(notices);
    });
}

template <class T>
py::array_t<T> Array(const std::vector<T>& values)
{
    return py::array_t<T>(static_cast<py::ssize_t>(values.size()), values.data());
}

py::dict Simulate(const std::vector<py::object>& values, std::int64_t reactions, std::int64_t series,
                  std::optional<std::int64_t> seed, std::optional<std::int64_t> threads, std::int64_t maxPasses)
{
    if (reactions < 1 || series < 1)
        throw BadInput{"reactions and series must be at least 1"};
    if (maxPasses < 1)
        throw BadInput{"max_passes must be at least 1"};
    // The command's limits; the rows must also fit in memory.
    if (reactions > std::numeric_limits<std::int32_t>::max() || series > std::numeric_limits<std::int32_t>::max())
        throw BadInput{"at most 2147483647 series and 2147483647 reactions in each"};
    const auto inputs = Inputs(values);
    sim::BatchSettings settings;
    HeadlessWindow notices;
    const auto params = ReadParameters(inputs, notices);
    if (!params)
        throw Rejected(notices);
    settings.params = *params;
    settings.reactions = reactions;
    settings.series = series;
    settings.seed = SeedOrClock(seed);
    settings.threads = ThreadsOrCores(threads);
    settings.output = sim::Output::Records;
    settings.collectStatistics = false;
    settings.maxPasses = maxPasses;
    settings.passLimitHint = "max_passes";

    // The columns are made whole before the run, so that nothing grows during it: a result
    // beyond the memory there is fails here, at once.
    if (series > std::numeric_limits<py::ssize_t>::max() / reactions)
        throw std::bad_alloc();
    const auto rows = static_cast<py::ssize_t>(reactions * series);
    // Asked of the system, memory beyond what it has would be granted and then fail on the way,
    // ending the interpreter: more than the machine holds is refused here.
    const double needed = static_cast<double>(rows) * sizeof(sim::Record);
    const double held = static_cast<double>(sysconf(_SC_PHYS_PAGES)) * static_cast<double>(sysconf(_SC_PAGE_SIZE));
    if (held > 0 && needed > held)
        throw TooLarge{std::to_string(rows) + " reactions take " + std::to_string(static_cast<long long>(needed / 1e9 + 0.5))
                       + " GB, more than the " + std::to_string(static_cast<long long>(held / 1e9)) + " GB this machine has"};
    // Whole numbers (series, reaction, passes) and reals (reaction time, stationary mean, start
    // and carry level), a row per column; pandas takes each row as a column, without a copy.
    py::array_t<std::int64_t> wholes({py::ssize_t{3}, rows});
    py::array_t<double> reals({py::ssize_t{4}, rows});
    struct Columns {
        std::int64_t *series, *reaction, *passes;
        double *time, *mean, *start, *carry;
    } const to{wholes.mutable_data(0, 0), wholes.mutable_data(1, 0), wholes.mutable_data(2, 0),
               reals.mutable_data(0, 0),  reals.mutable_data(1, 0),  reals.mutable_data(2, 0),
               reals.mutable_data(3, 0)};

    std::atomic<bool> cancel{false};
    settings.cancel = &cancel;
    py::ssize_t row = 0;
    const sim::BatchResult result = Interruptible(cancel, [&] {
        // The records come whole and in order; the worker thread fills the columns without the GIL.
        return sim::RunBatch(settings, [&](std::string_view bytes) {
            for (std::size_t at = 0; at + sizeof(sim::Record) <= bytes.size() && row < rows; at += sizeof(sim::Record), ++row) {
                sim::Record r;
                std::memcpy(&r, bytes.data() + at, sizeof r);
                to.series[row] = r.series;
                to.reaction[row] = r.reaction;
                to.time[row] = r.reactionTime;
                to.mean[row] = r.stationaryMean;
                to.start[row] = r.startLevel;
                to.carry[row] = r.carryLevel;
                to.passes[row] = r.passes;
            }
            return true;
        });
    });
    if (result.outcome.Why() == failure_text::OutOfMemory)
        throw std::bad_alloc();
    if (!result.outcome.Ok())
        throw SimulationFailed{result.outcome.Why()};
    py::dict columns;
    columns["wholes"] = wholes;
    columns["reals"] = reals;
    columns["seed"] = settings.seed;
    return columns;
}

py::tuple Log(const std::vector<py::object>& values, std::int64_t reactions, std::optional<std::int64_t> seed)
{
    const std::uint32_t used = SeedOrClock(seed);
    std::vector<std::vector<std::string>> lines;
    RunWindow(values, reactions, used, [&](const HeadlessWindow& window) { lines.push_back(window.log); });
    return py::make_tuple(lines, used);
}

py::tuple Trajectory(const std::vector<py::object>& values, std::int64_t reaction, std::optional<std::int64_t> seed)
{
    const std::uint32_t used = SeedOrClock(seed);
    std::vector<std::string> names;
    std::vector<double> x, y;
    RunWindow(values, reaction, used, [&](const HeadlessWindow& window) {
        names.clear();
        x.clear();
        y.clear();
        for (const PlotPoint& point : InhibitionPlot(window)) {
            names.emplace_back(point.element);
            x.push_back(point.x);
            y.push_back(point.y);
        }
    });
    return py::make_tuple(names, Array(x), Array(y), used);
}

py::str Text(const std::string& bytes)
{
    // Names are the data's bytes: those that are not UTF-8 come back as the bytes they were.
    return py::reinterpret_steal<py::str>(
        PyUnicode_DecodeUTF8(bytes.data(), static_cast<py::ssize_t>(bytes.size()), "surrogateescape"));
}

// A value to hold the named parameter at, or the window's message for it.
fit::HeldValue ReadFix(const std::string& name, const std::string& value)
{
    const auto parameter = fit::ParameterIndex(name);
    if (!parameter)
        throw BadInput{"fix: '" + name + "' is not one of A, a1, a0, c1, c0, M, y0"};
    return fit::ReadHeldValue(*parameter, value);
}

// The window's message for a value to hold a parameter at; None when it is accepted.
std::optional<std::string> CheckFix(const std::string& name, const std::string& value)
{
    fit::HeldValue held = ReadFix(name, value);
    return held.value ? std::nullopt : std::optional<std::string>(std::move(held.message));
}

// A result row's fields as Python values.
py::list Row(const std::vector<fit::Field>& fields)
{
    py::list row;
    for (const fit::Field& field : fields)
        std::visit([&](const auto& value) {
            if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string>)
                row.append(Text(value));
            else
                row.append(value);
        }, field);
    return row;
}

// The data as the fit's reader takes them: a file's bytes, or a table as (name, values) pairs
// whose values are a float64 array or a list of texts (None where a field is empty).
std::variant<fit::ObservedData, fit::InputError> ReadData(const py::object& data, const fit::Columns& columns)
{
    if (py::isinstance<py::bytes>(data) || py::isinstance<py::str>(data)) {
        std::istringstream in(data.cast<std::string>());
        return fit::ReadObservedData(in, columns);
    }
    std::vector<fit::ColumnValues> table;
    for (const py::handle item : data) {
        const auto pair = item.cast<py::tuple>();
        fit::ColumnValues column{pair[0].cast<std::string>(), {}};
        if (py::isinstance<py::array>(pair[1])) {
            const auto numbers = pair[1].cast<py::array_t<double, py::array::c_style | py::array::forcecast>>();
            column.values = std::vector<double>(numbers.data(), numbers.data() + numbers.size());
        } else {
            std::vector<std::string> texts;
            for (const py::handle value : pair[1])
                texts.push_back(value.is_none() ? std::string() : value.cast<std::string>());
            column.values = std::move(texts);
        }
        table.push_back(std::move(column));
    }
    return fit::ObservedDataFromColumns(table, columns);
}

// Fits the participants in data as torvale-fit does with the same options: the same numbers for
// the same seed. fix holds parameters at values read as the window reads its boxes (M at 10
// unless freed); a participant or series column left at its default name may be absent.
// progress(done, total), when given, hears how many fits are done now and then.
py::tuple Fit(const py::object& data, const std::vector<std::pair<std::string, std::string>>& fix,
              const std::vector<std::string>& free, std::optional<std::int64_t> seed,
              std::optional<std::int64_t> threads, std::int64_t bootstrap, const std::string& rtColumn,
              const std::string& participantColumn, const std::string& seriesColumn, const std::string& method,
              std::optional<double> resolution, std::optional<double> lapseShare, std::optional<double> noise,
              const std::string& conditionColumn, const std::string& sharedNames, const std::string& trialColumn,
              const std::string& correctColumn, bool ties, const py::object& progress)
{
    fit::BindingOptions options{fix, free, method, resolution, lapseShare, noise, ties, bootstrap, sharedNames, rtColumn,
                                participantColumn, seriesColumn, conditionColumn, trialColumn, correctColumn};
    fit::BindingSettings given = fit::ReadBindingOptions(options);
    if (!given.refused.empty())
        throw ParametersRejected{given.refused, given.refusedNames};
    if (!given.fault.empty())
        throw BadInput{given.fault};
    fit::RunSettings run = std::move(given.run);
    run.seed = SeedOrClock(seed);
    run.threads = ThreadsOrCores(threads);
    const fit::Columns& columns = given.columns;
    const std::optional<fit::SharedParameters>& shared = given.shared;

    const auto read = ReadData(data, columns);
    if (const auto* error = std::get_if<fit::InputError>(&read))
        return py::make_tuple(py::none(), error->line, error->column, error->columnName, error->message);
    const auto& participants = std::get<fit::ObservedData>(read).participants;
    std::atomic<bool> cancel{false};
    std::atomic<std::size_t> done{0};
    std::vector<fit::ParticipantFit> fitted;
    const std::size_t total = participants.size() * (1 + static_cast<std::size_t>(run.bootstrap));
    const Outcome outcome = Interruptible(
        cancel,
        [&] {
            return fit::FitAll(participants, run, [&](std::size_t, fit::ParticipantFit&& f) {
                fitted.push_back(std::move(f));
                return true;
            }, &done, &cancel);
        },
        progress.is_none() ? std::function<void()>() : std::function<void()>([&] { progress(done.load(), total); }));
    if (!outcome.Ok())
        throw SimulationFailed{outcome.Why()};
    if (!progress.is_none())
        progress(done.load(), total);

    py::list rows, extras, features, checks, simulated, reports, profiles;
    for (std::size_t i = 0; i < participants.size(); ++i) {
        const fit::FitResult& r = fitted[i].result;
        py::list row = Row(fit::RowFields(participants[i], r, run.settings, fitted[i].intervals));
        row.append(Text(r.Status()));
        rows.append(row);
        extras.append(Row(fit::ExtraFields(participants[i], r, !columns.correct.empty())));
        // Each profile's points: the quantity profiled, every quantity there, the log-likelihood.
        py::list curves;
        if (r.likelihood && r.outcome.Ok())
            for (std::size_t along = 0; along < fit::QuantityCount; ++along)
                for (const auto& point : r.likelihood->intervals[along].curve) {
                    py::list values;
                    for (std::size_t q = 0; q < fit::QuantityCount; ++q)
                        values.append(fit::QuantityOf(point.parameters, static_cast<fit::Quantity>(q)));
                    curves.append(py::make_tuple(fit::QuantityNames[along], values, point.logLikelihood));
                }
        profiles.append(curves);
        reports.append(Text(fit::Report(participants[i], r, run.settings, fitted[i].seconds, fitted[i].intervals)));

        py::list table;
        for (const fit::FeatureRow& row : fit::FeatureTable(r))
            table.append(py::make_tuple(row.label, row.observed, row.fitted));
        features.append(table);

        py::list checked;
        if (r.check)
            for (const fit::FeatureCheck& c : r.check->features)
                checked.append(py::make_tuple(std::string(c.name), c.observed, c.low, c.high, c.outside));
        checks.append(checked);

        py::list series;
        for (const auto& s : r.fittedSeries)
            series.append(Array(s));
        simulated.append(series);
    }
    // With shared parameters, each participant's conditions fitted together: per condition, the
    // fields of the command's shared columns.
    py::list sharedRows;
    if (shared) {
        std::vector<const fit::FitResult*> results;
        for (const auto& f : fitted)
            results.push_back(&f.result);
        const auto joint = fit::FitSharedAll(participants, results, *shared, run);
        const auto places = fit::JointPlaces(participants.size(), joint);
        std::vector<std::string> jointReports(participants.size());
        for (const auto& j : joint) {
            std::vector<const fit::Participant*> conditions;
            for (const std::size_t c : j.conditions)
                conditions.push_back(&participants[c]);
            jointReports[j.conditions.back()] = fit::SharedReport(conditions, j.fit, *shared);
        }
        for (std::size_t i = 0; i < participants.size(); ++i) {
            const auto* f = places[i].fit;
            sharedRows.append(py::make_tuple(Row(fit::SharedRowFields(f, places[i].condition, *shared)),
                                             f ? f->outcome.Why() : std::string(), Text(jointReports[i])));
        }
    }
    const auto extraNames = fit::ExtraColumns(!columns.correct.empty());
    return py::make_tuple(rows, run.seed, py::make_tuple(extraNames, extras), features, simulated, checks, reports, profiles,
                          sharedRows);
}

// The log-likelihood of reaction times at the parameters, which go through the window's checks:
// data as series (lists of times), or with rtColumn named as a table that the fit's reader splits
// into series. Resolution None reads it from the times. A fault of the table comes back as the
// tuple (line, column, name, message).
py::object Loglik(const py::object& data, const std::vector<py::object>& values, std::optional<double> resolution,
                  double contamination, const std::string& rtColumn, const std::string& seriesColumn)
{
    HeadlessWindow notices;
    const auto parameters = ReadParameters(Inputs(values), notices);
    if (!parameters)
        throw Rejected(notices);
    const ModelParameters p = *parameters;
    fit::Participant observed;
    if (rtColumn.empty()) {
        auto series = fit::SeriesForLogLikelihood(data.cast<std::vector<std::vector<double>>>());
        if (const auto* fault = std::get_if<std::string>(&series))
            throw BadInput{*fault};
        observed = std::move(std::get<fit::Participant>(series));
    } else {
        fit::Columns columns;
        columns.reactionTime = rtColumn;
        columns.series = seriesColumn;
        auto read = ReadData(data, columns);
        if (const auto* error = std::get_if<fit::InputError>(&read))
            return py::make_tuple(error->line, error->column, error->columnName, error->message);
        observed = std::move(std::get<fit::ObservedData>(read).participants.front());
    }
    std::variant<double, std::string> logLikelihood;
    {
        py::gil_scoped_release release;
        logLikelihood = fit::BindingLogLikelihood(observed, p, resolution, contamination);
    }
    if (const auto* fault = std::get_if<std::string>(&logLikelihood))
        throw BadInput{*fault};
    return py::float_(std::get<double>(logLikelihood));
}

} // namespace

PYBIND11_MODULE(_torvale, m)
{
    m.doc() = "The C++ core of the torvale package; use the functions of torvale itself.";
    m.attr("__version__") = TORVALE_VERSION;
    py::list names, initial;
    for (const ParameterInfo& parameter : ParameterTable) {
        names.append(py::str(parameter.name.data(), parameter.name.size()));
        initial.append(py::str(parameter.initialText.data(), parameter.initialText.size()));
    }
    m.attr("PARAMETERS") = py::tuple(names);
    m.attr("INITIAL_TEXTS") = py::tuple(initial);
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p)
                std::rethrow_exception(p);
        } catch (const ParametersRejected& e) {
            const py::object error = py::module_::import("torvale._errors").attr("ParameterError")(e.messages, e.names);
            PyErr_SetObject(error.get_type().ptr(), error.ptr());
        } catch (const SimulationFailed& e) {
            const py::object error = py::module_::import("torvale._errors").attr("SimulationError")(e.text);
            PyErr_SetObject(error.get_type().ptr(), error.ptr());
        } catch (const Failure& e) {
            const py::object error = py::module_::import("torvale._errors").attr("SimulationError")(e.what());
            PyErr_SetObject(error.get_type().ptr(), error.ptr());
        } catch (const BadInput& e) {
            PyErr_SetString(PyExc_ValueError, e.text.c_str());
        } catch (const TooLarge& e) {
            PyErr_SetString(PyExc_MemoryError, e.text.c_str());
        }
    });
    m.def("simulate", &Simulate);
    m.def("log", &Log);
    m.def("trajectory", &Trajectory);
    m.def("fit", &Fit, py::arg("data"), py::arg("fix"), py::arg("free"), py::arg("seed"), py::arg("threads"),
          py::arg("bootstrap"), py::arg("rt_column"), py::arg("participant_column"), py::arg("series_column"),
          py::arg("method"), py::arg("resolution"), py::arg("lapse_share"), py::arg("noise"), py::arg("condition_column"),
          py::arg("shared"), py::arg("trial_column"), py::arg("correct_column"), py::arg("ties"),
          py::arg("progress"));
    m.def("loglik", &Loglik, py::arg("data"), py::arg("parameters"), py::arg("resolution"), py::arg("contamination"),
          py::arg("rt_column") = "", py::arg("series_column") = "");
    m.def("check_fix", &CheckFix);
    // The seed a run takes without one: the commands' rule, for work split before it reaches the core.
    m.def("clock_seed", [] { return SeedFromClock(); });
    // What FitResult.plot() draws of the profiles: (profiled quantity, quantity shown, label).
    py::list panels;
    for (const auto& panel : fit::ProfilePanels)
        panels.append(py::make_tuple(fit::QuantityNames[static_cast<std::size_t>(panel.along)],
                                     fit::QuantityNames[static_cast<std::size_t>(panel.shown)], panel.label));
    m.attr("PROFILE_PANELS") = py::tuple(panels);
    py::list quantities;
    for (const char* name : fit::QuantityNames)
        quantities.append(name);
    m.attr("QUANTITIES") = py::tuple(quantities);
    // The commands' columns, each list as the header's text: the package splits them.
    py::dict columns;
    columns["simulation"] = std::string(sim::CsvHeader);
    columns["estimates"] = fit::CsvLeadingColumns(false);
    columns["intervals"] = std::string(fit::CsvIntervalColumns);
    columns["likelihood"] = fit::CsvLikelihoodColumns();
    columns["standard"] = fit::CsvStandardColumns();
    columns["shared"] = fit::CsvSharedColumns();
    columns["status"] = std::string(fit::CsvStatusColumn);
    m.attr("CSV_COLUMNS") = columns;
    m.attr("DEFAULT_MAX_PASSES") = DefaultMaxPasses;
    // Twice the drop that ends a profile interval: the line the profiles' plots draw.
    m.attr("INTERVAL_DEVIANCE") = 2 * fit::IntervalDrop;
}
