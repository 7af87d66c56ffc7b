#include "Batch.h"

#include "BlockVariates.h"
#include "LaneKernel.h"

#include "Failure.h"
#include "LogLine.h"
#include "Threads.h"
#include "TrialKernel.h"
#include "Uniform.h"

#include <array>
#include <chrono>
#include <charconv>
#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>
#include <optional>

namespace torvale::sim {
namespace {

// A series writes once its text reaches this size, waiting for the series before it if need be.
constexpr std::size_t FlushSize = 1 << 20;
constexpr std::int64_t ProgressStep = 1024;

struct PassLimitReached {};

template <bool Log>
class BatchObserver {
public:
    BatchObserver(const ModelParameters& params, std::int64_t maxPasses, std::string& text)
        : params_(params), maxPasses_(maxPasses), text_(text)
    {
    }
    void Point(Series, double, double) {}
    void WorkLine(const TrialState& s)
    {
        if constexpr (Log)
            Append(s);
        if (s.N >= maxPasses_ && s.asom < params_.A) [[unlikely]]
            throw PassLimitReached{};
    }
    void DecayLine(const TrialState& s)
    {
        if constexpr (Log)
            Append(s);
    }

private:
    void Append(const TrialState& s)
    {
        text_ += ComposeLogLine(s, ".");
        text_ += '\n';
    }
    const ModelParameters& params_;
    std::int64_t maxPasses_;
    std::string& text_;
};

void AppendReal(std::string& text, double value)
{
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::general, 17);
    text.append(buffer.data(), result.ptr);
}

// Lets the series write in order. The series whose turn it is writes at once; a later one
// leaves its text to be written when its turn comes and goes on, so no thread waits for
// another unless the text left waiting grows beyond a bound. Only the series whose turn comes is
// woken.
class OrderedWriter {
public:
    OrderedWriter(const Writer& write, const std::atomic<bool>* cancel) : write_(write), cancel_(cancel) {}

    // Takes part of a series' text and empties it; false once nothing more goes out. With inTurn,
    // returns once the text is written, every series before it having written all of theirs.
    bool Write(std::int64_t series, std::string& text, bool inTurn = false)
    {
        std::unique_lock lock(mutex_);
        if (head_ != series && (inTurn || leftSize_ + text.size() > LeftMost))
            WaitForTurn(series, lock);
        if (Cancelled())
            StopLocked();
        if (stopped_)
            return false;
        if (head_ != series) {
            leftSize_ += text.size();
            left_[series].pieces.push_back(std::move(text)); // kept as it is, never copied
        } else if (!Put(text)) {
            return false;
        }
        text.clear();
        return true;
    }

    // The series has handed over all its text: once the series before it have written theirs,
    // the next one's turn.
    void Finish(std::int64_t series)
    {
        const std::lock_guard lock(mutex_);
        left_[series].finished = true;
        // The series in turn, and those after it that had finished, write what they left.
        for (auto next = left_.find(head_); next != left_.end() && !stopped_ && !Cancelled(); next = left_.find(head_)) {
            Left& left = next->second;
            for (const std::string& piece : left.pieces) {
                if (!Put(piece))
                    return;
                leftSize_ -= piece.size();
            }
            left.pieces.clear();
            if (!left.finished)
                break;
            left_.erase(next);
            ++head_;
        }
        if (const auto waiter = waiting_.find(head_); waiter != waiting_.end())
            waiter->second->notify_one();
    }

    // No series writes anything from now on.
    void Stop()
    {
        const std::lock_guard lock(mutex_);
        StopLocked();
    }

    bool Stopped() const
    {
        const std::lock_guard lock(mutex_);
        return stopped_ || Cancelled();
    }

    bool WriteFailed() const
    {
        const std::lock_guard lock(mutex_);
        return writeFailed_;
    }

private:
    // Text left by series out of turn, at most; past it they wait.
    static constexpr std::size_t LeftMost = std::size_t{64} << 20;

    struct Left {
        std::vector<std::string> pieces;
        bool finished = false;
    };

    bool Cancelled() const { return cancel_ && cancel_->load(std::memory_order_relaxed); }

    void WaitForTurn(std::int64_t series, std::unique_lock<std::mutex>& lock)
    {
        std::condition_variable turn;
        waiting_[series] = &turn;
        // A cancel comes from elsewhere without a notification: look for it now and then.
        while (head_ != series && !stopped_ && !Cancelled())
            turn.wait_for(lock, std::chrono::milliseconds(50));
        waiting_.erase(series);
    }

    bool Put(const std::string& text)
    {
        bool written = false;
        try {
            written = text.empty() || write_(text);
        } catch (...) {
            StopLocked(); // before any other series can write
            throw;
        }
        if (written)
            return true;
        // Nothing more can go out: every series stops.
        writeFailed_ = true;
        StopLocked();
        return false;
    }

    void StopLocked()
    {
        stopped_ = true;
        for (const auto& [series, turn] : waiting_)
            turn->notify_one();
    }

    const Writer& write_;
    const std::atomic<bool>* cancel_;
    mutable std::mutex mutex_;
    std::map<std::int64_t, std::condition_variable*> waiting_; // by series
    std::map<std::int64_t, Left> left_;                        // by series
    std::size_t leftSize_ = 0;
    std::int64_t head_ = 1;
    bool stopped_ = false;
    bool writeFailed_ = false;
};

// The moments of the series, merged in series order as they come in, so that the sums come out
// the same whatever thread ran which series; only those that came in early wait.
class OrderedMoments {
public:
    void Put(std::int64_t series, const Moments& moments)
    {
        const std::lock_guard lock(mutex_);
        waiting_.emplace(series, moments);
        for (auto next = waiting_.find(head_); next != waiting_.end(); next = waiting_.find(++head_)) {
            total_.Merge(next->second);
            waiting_.erase(next);
        }
    }

    Moments Total() const
    {
        const std::lock_guard lock(mutex_);
        return total_;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::int64_t, Moments> waiting_;
    std::int64_t head_ = 1;
    Moments total_;
};

class Run {
public:
    Run(const BatchSettings& settings, const Writer& write,
        std::atomic<std::int64_t>* progress)
        : settings_(settings), writer_(write, settings.cancel), progress_(progress)
    {
    }

    BatchResult Execute()
    {
        constants_ = TrialConstants::From(settings_.params);
        result_.stationaryMean = StationaryMean(settings_.params);
        Store(2 * StationaryMeanExtended(settings_.params)); // the window's axis would fail first

        const auto threads = static_cast<unsigned>(
            std::max<std::int64_t>(1, std::min<std::int64_t>(settings_.threads, settings_.series)));
        RunOnThreads(threads, [this] { Work(); });
        result_.statistics.moments = moments_.Total();
        if (laneFailure_)
            result_.failure = std::move(laneFailure_->message);
        if (brokenOff_ && !result_.failure)
            result_.failure = std::move(brokenOff_);
        result_.writeFailed = writer_.WriteFailed();
        result_.cancelled = settings_.cancel && settings_.cancel->load();
        return std::move(result_);
    }

private:
    // Whatever goes wrong on this thread ends the run with its text instead of the process.
    void Work()
    {
        try {
            WorkOnSeries();
        } catch (...) {
            {
                const std::lock_guard lock(statisticsMutex_);
                if (!brokenOff_)
                    brokenOff_ = CurrentExceptionText();
            }
            failedSeries_.store(0);
            writer_.Stop();
        }
    }

    void WorkOnSeries()
    {
        QuantileSketch sketch;
        if (settings_.output == Output::Summary && Laneable()) {
            WorkInLanes(sketch);
        } else {
            for (;;) {
                const std::int64_t series = nextSeries_.fetch_add(1) + 1;
                if (series > settings_.series || writer_.Stopped())
                    break;
                switch (settings_.output) {
                case Output::Log: RunSeries<true>(series, sketch); break;
                default: RunSeries<false>(series, sketch); break;
                }
            }
        }
        const std::lock_guard lock(statisticsMutex_);
        result_.statistics.sketch.Merge(sketch);
    }

    // Lanes pay off with a few series for each thread to take turns with, and need every
    // reaction of the run on the fast path (the levels stay between 0 and the larger of M and y0,
    // give or take rounding).
    bool Laneable() const
    {
        return settings_.series >= 3 * static_cast<std::int64_t>(settings_.threads)
            && constants_.FastPathFrom(2 * std::max(settings_.params.M, settings_.params.y0));
    }

    // Summary runs: eight series side by side in the lanes of a vector on this thread. Each
    // series gets exactly the numbers it would get alone. A failure stops the series after it;
    // the earliest one is reported.
    void WorkInLanes(QuantileSketch& sketch)
    {
        struct Assignment {
            std::int64_t series = 0; // none
            std::int64_t done = 0;   // reactions finished
            Moments moments;
        };
        SeriesLanes lanes(SeriesLanes::Constants::From(settings_.params, constants_, settings_.maxPasses));
        std::array<Assignment, SeriesLanes::Count> jobs;
        std::array<double, SeriesLanes::Rounds> times;
        const auto begin = [&](std::size_t lane) {
            jobs[lane] = {};
            lanes.Stop(lane);
            const std::int64_t series = nextSeries_.fetch_add(1) + 1;
            if (series > settings_.series || series > failedSeries_.load() || writer_.Stopped())
                return;
            jobs[lane].series = series;
            lanes.Start(lane, SeriesSeed(settings_.seed, series), settings_.params.y0, settings_.reactions);
        };
        const auto fail = [&](std::size_t lane, std::string message) {
            FailLane(jobs[lane].series, Where(jobs[lane].series, jobs[lane].done + 1) + message);
            begin(lane);
        };

        for (std::size_t lane = 0; lane < SeriesLanes::Count; ++lane)
            begin(lane);
        while (lanes.AnyActive() && !Halted()) {
            lanes.Run();
            for (std::size_t lane = 0; lane < SeriesLanes::Count; ++lane) {
                Assignment& job = jobs[lane];
                if (!job.series)
                    continue;
                const std::size_t finished = lanes.Collect(lane, times.data());
                bool overflow = false;
                for (std::size_t i = 0; i < finished; ++i) {
                    if (!std::isfinite(times[i])) [[unlikely]] {
                        overflow = true;
                        break;
                    }
                    job.moments.Add(times[i]);
                    sketch.Add(times[i]);
                    ++job.done;
                }
                if (progress_)
                    progress_->fetch_add(static_cast<std::int64_t>(finished), std::memory_order_relaxed);
                if (overflow)
                    fail(lane, std::string(failure_text::Overflow));
                else if (lanes.AtPassLimit(lane))
                    fail(lane, PassLimitText());
                else if (job.done == settings_.reactions) {
                    moments_.Put(job.series, job.moments);
                    begin(lane);
                } else if (job.series > failedSeries_.load(std::memory_order_relaxed))
                    begin(lane);
            }
        }
    }

    // Cancelled, or another thread's work broke off.
    bool Halted() const
    {
        return (settings_.cancel && settings_.cancel->load(std::memory_order_relaxed))
            || failedSeries_.load(std::memory_order_relaxed) == 0;
    }

    void FailLane(std::int64_t series, std::string message)
    {
        const std::lock_guard lock(statisticsMutex_);
        if (series < failedSeries_.load()) {
            failedSeries_.store(series);
            laneFailure_ = LaneFailure{series, std::move(message)};
        }
    }

    std::string PassLimitText() const
    {
        return "no reaction time after " + std::to_string(settings_.maxPasses) + " passes (see --max-passes)";
    }

    template <bool Log>
    void RunSeries(std::int64_t series, QuantileSketch& sketch)
    {
        const ModelParameters& params = settings_.params;
        const bool csv = settings_.output == Output::Csv;
        const bool records = settings_.output == Output::Records;
        std::string text;
        BatchObserver<Log> observer(params, settings_.maxPasses, text);
        BlockVariates phases(SeriesSeed(settings_.seed, series), constants_);
        TrialState state;
        Moments moments; // kept here until the series ends: neighbouring series run on other threads
        std::int64_t unreported = 0;

        for (std::int64_t reaction = 1; reaction <= settings_.reactions; ++reaction) {
            if (Halted())
                return;
            state.ReactionNumber = static_cast<std::int32_t>(reaction);
            const double start = reaction == 1 ? params.y0 : state.YCarry;
            if constexpr (Log) {
                text += "# series " + std::to_string(series) + " reaction " + std::to_string(reaction) + '\n';
            }
            if (const auto failure = Simulate<Log>(start, state, phases, observer)) {
                Fail(series, text, Where(series, reaction) + *failure);
                return;
            }
            if (settings_.collectStatistics) {
                moments.Add(state.Subtotal);
                sketch.Add(state.Subtotal);
            }
            if (csv) {
                text += std::to_string(series) + ',' + std::to_string(reaction) + ',';
                for (const double value : {state.Subtotal, result_.stationaryMean, start, state.YCarry}) {
                    AppendReal(text, value);
                    text += ',';
                }
                text += std::to_string(state.N) + '\n';
            } else if (records) {
                const Record record{series, reaction, state.Subtotal, result_.stationaryMean, start, state.YCarry, state.N};
                text.append(reinterpret_cast<const char*>(&record), sizeof record);
            }
            if (text.size() >= FlushSize && !writer_.Write(series, text))
                return;
            if (progress_ && ++unreported == ProgressStep) {
                progress_->fetch_add(unreported, std::memory_order_relaxed);
                unreported = 0;
            }
        }
        if (progress_)
            progress_->fetch_add(unreported, std::memory_order_relaxed);
        if (settings_.collectStatistics)
            moments_.Put(series, moments);
        if (writer_.Write(series, text))
            writer_.Finish(series);
    }

    // One reaction; what ended it early, if anything did.
    template <bool Log>
    std::optional<std::string> Simulate(double start, TrialState& state, BlockVariates& phases,
                                        BatchObserver<Log>& observer) const
    {
        if (!Log && constants_.FastPathFrom(start)) {
            switch (SimulateQuietly(settings_.params, constants_, state, phases, settings_.maxPasses)) {
            case QuietOutcome::Done: return std::nullopt;
            case QuietOutcome::Overflow: return std::string(failure_text::Overflow);
            case QuietOutcome::PassLimit: return PassLimitText();
            }
        }
        try {
            SimulateTrialWith(settings_.params, constants_, state, phases, observer);
        } catch (const Failure& failure) {
            return failure.what();
        } catch (const PassLimitReached&) {
            return PassLimitText();
        }
        return std::nullopt;
    }

    static std::string Where(std::int64_t series, std::int64_t reaction)
    {
        return "series " + std::to_string(series) + ", reaction " + std::to_string(reaction) + ": ";
    }

    // What the failing series wrote before the failure still goes out, after every series before it.
    void Fail(std::int64_t series, std::string& text, std::string message)
    {
        if (!writer_.Write(series, text, true))
            return;
        result_.failure = std::move(message);
        writer_.Stop();
    }

    const BatchSettings& settings_;
    TrialConstants constants_{};
    OrderedWriter writer_;
    std::atomic<std::int64_t>* progress_;
    std::atomic<std::int64_t> nextSeries_{0};
    OrderedMoments moments_;
    std::mutex statisticsMutex_;
    struct LaneFailure {
        std::int64_t series;
        std::string message;
    };
    std::optional<LaneFailure> laneFailure_;
    std::optional<std::string> brokenOff_; // what ended a thread's work
    std::atomic<std::int64_t> failedSeries_{std::numeric_limits<std::int64_t>::max()};
    BatchResult result_;
};

} // namespace

std::uint32_t SeriesSeed(std::uint32_t runSeed, std::int64_t series)
{
    if (series == 1)
        return runSeed;
    return static_cast<std::uint32_t>(SplitMix64((std::uint64_t{runSeed} << 32) ^ static_cast<std::uint64_t>(series)) >> 32);
}

BatchResult RunBatch(const BatchSettings& settings, const Writer& write,
                     std::atomic<std::int64_t>* progress)
{
    return Run(settings, write, progress).Execute();
}

} // namespace torvale::sim
