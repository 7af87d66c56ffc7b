#pragma once

#include "BlockVariates.h"
#include "Failure.h"
#include "LaneKernel.h"
#include "ModelParameters.h"
#include "SeriesPasses.h"
#include "TrialKernel.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>

namespace torvale {

// The one rule for seeds made from a seed: the upper half of SplitMix64((seed << 32) ^ key), for
// keys that tell apart what draws (series numbers, participants' names, bootstrap replicates).
std::uint32_t DerivedSeed(std::uint32_t seed, std::uint64_t key);

// The seed of the generator of series number `series` (counted from 1) of a run with the given
// seed. Series 1 draws from the run's seed as it stands, so that it draws what the window draws
// from that seed; series s > 1 from DerivedSeed(seed, s). Every front end seeds its series by this
// rule, so the copies a fit simulates with seed S are the series of `torvale-sim --seed S` of the
// same lengths.
std::uint32_t SeriesSeed(std::uint32_t runSeed, std::int64_t series);

// A reaction not ended after as many passes fails, unless the user allows more: far beyond any
// reaction of sensible parameters, and reached within a second.
inline constexpr std::int64_t DefaultMaxPasses = 1'000'000;

// What one series is run from.
struct SeriesInputs {
    std::uint32_t seed = 0; // of the series' own generator: SeriesSeed
    double start = 0;       // the level its first reaction starts from
    std::int64_t reactions = 0;
    std::int64_t maxPasses = DefaultMaxPasses;
    const std::atomic<bool>* cancel = nullptr;
};

// One reaction of a series, as it ended.
struct Reaction {
    std::int64_t number; // in its series, from 1
    double time;
    double start; // the level it started from
    double carry; // where the next one starts
    std::int64_t passes;
};

// What a reaction that reached the pass limit says.
inline std::string PassLimitText(std::int64_t maxPasses)
{
    return "no reaction time after " + std::to_string(maxPasses) + " passes";
}

// How a series ended: whole, stopped from outside, or failed at a reaction.
struct SeriesStatus {
    enum class Kind { Done, Stopped, Failed, PassLimit };
    Kind kind = Kind::Done;
    std::int64_t reaction = 0; // the reaction that failed or was not run
    std::string failure;       // what failed (Failed)

    bool Whole() const { return kind == Kind::Done; }
    // The failure in words, naming its reaction; passLimitHint names the setting to change.
    std::string Text(std::int64_t maxPasses, std::string_view passLimitHint) const
    {
        std::string text = "reaction " + std::to_string(reaction) + ": ";
        if (kind == Kind::PassLimit) {
            text += PassLimitText(maxPasses);
            if (!passLimitHint.empty())
                text += " (see " + std::string(passLimitHint) + ")";
        } else {
            text += failure;
        }
        return text;
    }
};

// Receives every phase of a series as the window's log shows it; a series run with one takes
// the checked path throughout.
class PhaseLog {
public:
    virtual ~PhaseLog() = default;
    virtual void BeginReaction(std::int64_t number) = 0;
    virtual void Phase(const TrialState& s) = 0;
};

// The one place that runs series of reactions. A reaction whose values may leave the range of a
// 64-bit real on the way takes the checked trial, every other the quiet one; both give the same
// bits. A series whose every reaction stays quiet runs its passes a block at a time
// (SeriesPasses), and series run side by side take the lanes of a vector, with the same bits again.
class SeriesEngine {
public:
    // Fails (Failure) where the parameters alone leave the range of a real.
    explicit SeriesEngine(const ModelParameters& params)
        : params_(params), constants_(TrialConstants::From(params))
    {
    }

    const ModelParameters& Parameters() const { return params_; }

    // Runs a series, handing each reaction to sink (bool(const Reaction&)); false from sink
    // stops the series.
    template <class Sink>
    SeriesStatus Run(const SeriesInputs& in, Sink&& sink, PhaseLog* log = nullptr) const;

    // Whether every reaction of series starting at or below the given level stays on the quiet
    // path: the levels stay between 0 and the larger of M and the start, give or take rounding.
    bool StaysQuiet(double highestStart) const
    {
        return constants_.FastPathFrom(2 * std::max(params_.M, highestStart));
    }

    // Whether such series may run side by side.
    bool SideBySide(double highestStart, std::int64_t maxPasses) const
    {
        return StaysQuiet(highestStart) && static_cast<double>(maxPasses) < 0x1p53;
    }

    // One reaction of the window: from the level its state carries (y0 for its first reaction),
    // drawing from the window's own generator, every point and log line to observer (as
    // SimulateTrialWith's). Fails (Failure) as a reaction of a series does, and with
    // PassLimitText where no reaction time came after maxPasses passes.
    template <class Variates, class Observer>
    void RunReaction(TrialState& state, Variates& variates, Observer& observer,
                     std::int64_t maxPasses = DefaultMaxPasses) const
    {
        PoweredVariates<Variates> phases(variates, constants_);
        LimitedObserver<Observer> limited{observer, maxPasses, params_.A};
        SimulateTrialWith(params_, constants_, state, phases, limited);
    }

    // Series side by side in the lanes of a vector, for runs that keep only the reaction times;
    // where SideBySide holds. Each gets exactly the numbers Run gives it. The caller hands them
    // out and takes what they give through Jobs:
    //   bool Next(std::int64_t& id, SeriesInputs& in)   // the next series, false when none is left
    //   void Times(std::int64_t id, const double* times, std::size_t n)
    //   void End(std::int64_t id, const SeriesStatus&)  // after its last reaction or its failure
    //   bool Dropped(std::int64_t id)                   // leave the series unfinished and unreported
    //   bool Halted()                                   // stop every series now
    // All series share the maximum number of passes of the first.
    template <class Jobs>
    void RunSideBySide(Jobs& jobs) const;

private:
    // Run, where every reaction stays on the quiet path.
    template <class Sink>
    SeriesStatus RunQuiet(const SeriesInputs& in, Sink& sink) const;

    // Counts the passes of a checked trial, stops it at the limit and passes phases to the log.
    // An observer that also ends a reaction at the pass limit.
    template <class Observer>
    struct LimitedObserver {
        Observer& inner;
        std::int64_t maxPasses;
        double A;
        void Point(Series series, double x, double y) { inner.Point(series, x, y); }
        void WorkLine(const TrialState& s)
        {
            inner.WorkLine(s);
            if (s.N >= maxPasses && s.asom < A) [[unlikely]]
                Fail(PassLimitText(maxPasses));
        }
        void DecayLine(const TrialState& s) { inner.DecayLine(s); }
    };

    struct CheckedObserver {
        std::int64_t maxPasses;
        double A;
        PhaseLog* log;
        struct PassLimitReached {};
        void Point(Series, double, double) {}
        void WorkLine(const TrialState& s)
        {
            if (log)
                log->Phase(s);
            if (s.N >= maxPasses && s.asom < A) [[unlikely]]
                throw PassLimitReached{};
        }
        void DecayLine(const TrialState& s)
        {
            if (log)
                log->Phase(s);
        }
    };

    ModelParameters params_;
    TrialConstants constants_;
};

template <class Sink>
SeriesStatus SeriesEngine::Run(const SeriesInputs& in, Sink&& sink, PhaseLog* log) const
{
    using Kind = SeriesStatus::Kind;
    if (!log && StaysQuiet(in.start))
        return RunQuiet(in, sink);
    BlockVariates phases(in.seed, constants_);
    const auto k = QuietTrial::Constants::From(params_, constants_);
    double start = in.start;
    for (std::int64_t number = 1; number <= in.reactions; ++number) {
        if (in.cancel && in.cancel->load(std::memory_order_relaxed)) [[unlikely]]
            return {Kind::Stopped, number, {}};
        Reaction reaction{number, 0, start, 0, 0};
        if (!log && constants_.FastPathFrom(start)) [[likely]] {
            QuietTrial trial(start);
            for (;;) {
                const double b = phases.Work(); // before the decay variate, whatever the argument order
                if (trial.Pass(k, b, phases.Decay()))
                    break;
                if (trial.passes >= in.maxPasses) [[unlikely]]
                    return {Kind::PassLimit, number, {}};
            }
            if (!std::isfinite(trial.subtotal)) [[unlikely]]
                return {Kind::Failed, number, std::string(failure_text::Overflow)};
            reaction.time = trial.subtotal;
            reaction.carry = trial.carry;
            reaction.passes = trial.passes;
        } else {
            if (log)
                log->BeginReaction(number);
            TrialState state;
            state.ReactionNumber = 2; // starts from YCarry
            state.YCarry = start;
            CheckedObserver observer{in.maxPasses, params_.A, log};
            try {
                SimulateTrialWith(params_, constants_, state, phases, observer);
            } catch (const Failure& failure) {
                return {Kind::Failed, number, failure.what()};
            } catch (const CheckedObserver::PassLimitReached&) {
                return {Kind::PassLimit, number, {}};
            }
            reaction.time = state.Subtotal;
            reaction.carry = state.YCarry;
            reaction.passes = state.N;
        }
        if (!sink(static_cast<const Reaction&>(reaction)))
            return {Kind::Stopped, number + 1, {}};
        start = reaction.carry;
    }
    return {};
}

template <class Sink>
SeriesStatus SeriesEngine::RunQuiet(const SeriesInputs& in, Sink& sink) const
{
    using Kind = SeriesStatus::Kind;
    SeriesPasses passes(SeriesPasses::Constants::From(params_, constants_), in.seed, in.start);
    double start = in.start;
    std::int64_t number = 1;
    while (number <= in.reactions) {
        // Also here, for a reaction that goes on for many blocks.
        if (in.cancel && in.cancel->load(std::memory_order_relaxed)) [[unlikely]]
            return {Kind::Stopped, number, {}};
        const SeriesPasses::Ends& ends = passes.Run();
        for (std::size_t i = 0; i < ends.count && number <= in.reactions; ++i, ++number) {
            if (in.cancel && in.cancel->load(std::memory_order_relaxed)) [[unlikely]]
                return {Kind::Stopped, number, {}};
            // Past the limit, it would have been stopped there.
            if (ends.passes[i] > in.maxPasses) [[unlikely]]
                return {Kind::PassLimit, number, {}};
            if (!std::isfinite(ends.time[i])) [[unlikely]]
                return {Kind::Failed, number, std::string(failure_text::Overflow)};
            const Reaction reaction{number, ends.time[i], start, ends.carry[i], ends.passes[i]};
            if (!sink(reaction))
                return {Kind::Stopped, number + 1, {}};
            start = reaction.carry;
        }
        if (number <= in.reactions && passes.PassesUnderWay() >= in.maxPasses) [[unlikely]]
            return {Kind::PassLimit, number, {}};
    }
    return {};
}

template <class Jobs>
void SeriesEngine::RunSideBySide(Jobs& jobs) const
{
    using Kind = SeriesStatus::Kind;
    struct Lane {
        std::int64_t id = 0;
        bool busy = false;
        std::int64_t done = 0; // reactions finished
        std::int64_t reactions = 0;
    };
    SeriesInputs in;
    std::int64_t firstId = 0;
    if (!jobs.Next(firstId, in))
        return;
    SeriesLanes lanes(SeriesLanes::Constants::From(params_, constants_, in.maxPasses));
    std::array<Lane, SeriesLanes::Count> lane{};
    std::array<double, SeriesLanes::Rounds> times;
    const auto begin = [&](std::size_t l, std::int64_t id, const SeriesInputs& inputs) {
        lane[l] = {id, true, 0, inputs.reactions};
        lanes.Start(l, inputs.seed, inputs.start, inputs.reactions);
    };
    const auto next = [&](std::size_t l) {
        lane[l] = {};
        lanes.Stop(l);
        std::int64_t id = 0;
        SeriesInputs inputs;
        if (!jobs.Halted() && jobs.Next(id, inputs))
            begin(l, id, inputs);
    };
    begin(0, firstId, in);
    for (std::size_t l = 1; l < SeriesLanes::Count; ++l)
        next(l);
    while (lanes.AnyActive() && !jobs.Halted()) {
        lanes.Run();
        for (std::size_t l = 0; l < SeriesLanes::Count; ++l) {
            Lane& job = lane[l];
            if (!job.busy)
                continue;
            const std::size_t finished = lanes.Collect(l, times.data());
            std::size_t whole = 0;
            while (whole < finished && std::isfinite(times[whole]))
                ++whole;
            jobs.Times(job.id, times.data(), whole);
            job.done += static_cast<std::int64_t>(whole);
            if (whole < finished) [[unlikely]] {
                jobs.End(job.id, {Kind::Failed, job.done + 1, std::string(failure_text::Overflow)});
                next(l);
            } else if (lanes.AtPassLimit(l)) [[unlikely]] {
                jobs.End(job.id, {Kind::PassLimit, job.done + 1, {}});
                next(l);
            } else if (job.done == job.reactions) {
                jobs.End(job.id, {});
                next(l);
            } else if (jobs.Dropped(job.id)) {
                next(l);
            }
        }
    }
}

} // namespace torvale
