#include "Batch.h"

#include "Failure.h"
#include "LogLine.h"
#include "SeriesEngine.h"
#include "Threads.h"
#include "TrialKernel.h"

#include <array>
#include <chrono>
#include <charconv>
#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace torvale::sim {
namespace {

// A series writes once its text reaches this size, waiting for the series before it if need be.
constexpr std::size_t FlushSize = 1 << 20;
constexpr std::int64_t ProgressStep = 1024;

// The log text of a series: a heading for each reaction, a line for each phase.
class BatchLog final : public PhaseLog {
public:
    BatchLog(std::int64_t series, std::string& text) : series_(series), text_(text) {}
    void BeginReaction(std::int64_t number) override
    {
        text_ += "# series " + std::to_string(series_) + " reaction " + std::to_string(number) + '\n';
    }
    void Phase(const TrialState& s) override
    {
        text_ += ComposeLogLine(s, ".");
        text_ += '\n';
    }

private:
    std::int64_t series_;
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
        engine_.emplace(settings_.params);
        result_.stationaryMean = StationaryMean(settings_.params);
        Store(2 * StationaryMeanExtended(settings_.params)); // the window's axis would fail first

        const auto threads = static_cast<unsigned>(
            std::max<std::int64_t>(1, std::min<std::int64_t>(settings_.threads, settings_.series)));
        RunOnThreads(threads, [this] { Work(); });
        result_.statistics.moments = moments_.Total();
        if (laneFailure_)
            failure_ = std::move(laneFailure_->message);
        if (brokenOff_ && !failure_)
            failure_ = std::move(brokenOff_);
        if (writer_.WriteFailed())
            result_.outcome = Outcome::LostOutput();
        else if (settings_.cancel && settings_.cancel->load())
            result_.outcome = Outcome::Cancel();
        else if (failure_)
            result_.outcome = Outcome::Failure(std::move(*failure_));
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
                case Output::Summary: SummarizeSeries(series, sketch); break;
                default: RunSeries<false>(series, sketch); break;
                }
            }
        }
        const std::lock_guard lock(statisticsMutex_);
        result_.statistics.sketch.Merge(std::move(sketch));
    }

    // Lanes pay off with a few series for each thread to take turns with.
    bool Laneable() const
    {
        return settings_.series >= 3 * static_cast<std::int64_t>(settings_.threads)
            && engine_->SideBySide(settings_.params.y0, settings_.maxPasses);
    }

    // Summary runs: the series side by side on this thread. A failure stops the series after
    // it; the earliest one is reported.
    void WorkInLanes(QuantileSketch& sketch)
    {
        struct Jobs {
            Run& run;
            QuantileSketch& sketch;
            std::map<std::int64_t, Moments> moments;

            bool Next(std::int64_t& series, SeriesInputs& in)
            {
                series = run.nextSeries_.fetch_add(1) + 1;
                if (series > run.settings_.series || series > run.failedSeries_.load() || run.writer_.Stopped())
                    return false;
                in = run.Inputs(series);
                moments[series] = {};
                return true;
            }
            void Times(std::int64_t series, const double* times, std::size_t n)
            {
                Moments& m = moments[series];
                for (std::size_t i = 0; i < n; ++i)
                    m.Add(times[i]);
                sketch.AddMany(times, n);
                if (run.progress_)
                    run.progress_->fetch_add(static_cast<std::int64_t>(n), std::memory_order_relaxed);
            }
            void End(std::int64_t series, const SeriesStatus& status)
            {
                if (status.Whole())
                    run.moments_.Put(series, moments[series]);
                else
                    run.FailLane(series, run.FailureText(series, status));
                moments.erase(series);
            }
            bool Dropped(std::int64_t series)
            {
                if (series <= run.failedSeries_.load(std::memory_order_relaxed))
                    return false;
                moments.erase(series);
                return true;
            }
            bool Halted() const { return run.Halted(); }
        } jobs{*this, sketch, {}};
        engine_->RunSideBySide(jobs);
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

    SeriesInputs Inputs(std::int64_t series) const
    {
        return {SeriesSeed(settings_.seed, series), settings_.params.y0, settings_.reactions, settings_.maxPasses,
                settings_.cancel};
    }

    std::string FailureText(std::int64_t series, const SeriesStatus& status) const
    {
        return "series " + std::to_string(series) + ", " + status.Text(settings_.maxPasses, settings_.passLimitHint);
    }

    // A series of a summary run: its times gathered a block at a time and counted then, which
    // keeps the counting out of the way of the reactions.
    void SummarizeSeries(std::int64_t series, QuantileSketch& sketch)
    {
        Moments moments;
        std::array<double, 512> block;
        std::size_t filled = 0;
        const auto count = [&] {
            if (settings_.collectStatistics) {
                for (std::size_t i = 0; i < filled; ++i)
                    moments.Add(block[i]);
                sketch.AddMany(block.data(), filled);
            }
            if (progress_)
                progress_->fetch_add(static_cast<std::int64_t>(filled), std::memory_order_relaxed);
            filled = 0;
        };
        const auto take = [&](const Reaction& r) {
            block[filled++] = r.time;
            if (filled < block.size())
                return true;
            count();
            return !Halted();
        };
        const SeriesStatus status = engine_->Run(Inputs(series), take);
        count();
        std::string text;
        if (status.kind == SeriesStatus::Kind::Failed || status.kind == SeriesStatus::Kind::PassLimit) {
            Fail(series, text, FailureText(series, status));
            return;
        }
        if (!status.Whole())
            return;
        if (settings_.collectStatistics)
            moments_.Put(series, moments);
        if (writer_.Write(series, text))
            writer_.Finish(series);
    }

    template <bool Log>
    void RunSeries(std::int64_t series, QuantileSketch& sketch)
    {
        const bool csv = settings_.output == Output::Csv;
        const bool records = settings_.output == Output::Records;
        std::string text;
        BatchLog log(series, text);
        Moments moments; // kept here until the series ends: neighbouring series run on other threads
        std::int64_t unreported = 0;
        bool written = true;

        const auto take = [&](const Reaction& r) {
            // Now and then is soon enough to see that the run stops: the series' own cancel
            // flag is read at every reaction by the engine.
            if (r.number % 256 == 0 && Halted())
                return false;
            if (settings_.collectStatistics) {
                moments.Add(r.time);
                sketch.Add(r.time);
            }
            if (csv) {
                text += std::to_string(series) + ',' + std::to_string(r.number) + ',';
                for (const double value : {r.time, result_.stationaryMean, r.start, r.carry}) {
                    AppendReal(text, value);
                    text += ',';
                }
                text += std::to_string(r.passes) + '\n';
            } else if (records) {
                const Record record{series, r.number, r.time, result_.stationaryMean, r.start, r.carry, r.passes};
                text.append(reinterpret_cast<const char*>(&record), sizeof record);
            }
            if (text.size() >= FlushSize && !writer_.Write(series, text))
                return written = false;
            if (progress_ && ++unreported == ProgressStep) {
                progress_->fetch_add(unreported, std::memory_order_relaxed);
                unreported = 0;
            }
            return true;
        };
        const SeriesStatus status = engine_->Run(Inputs(series), take, Log ? &log : nullptr);
        if (status.kind == SeriesStatus::Kind::Failed || status.kind == SeriesStatus::Kind::PassLimit) {
            Fail(series, text, FailureText(series, status));
            return;
        }
        if (!status.Whole() || !written)
            return;
        if (progress_)
            progress_->fetch_add(unreported, std::memory_order_relaxed);
        if (settings_.collectStatistics)
            moments_.Put(series, moments);
        if (writer_.Write(series, text))
            writer_.Finish(series);
    }

    // What the failing series wrote before the failure still goes out, after every series before it.
    void Fail(std::int64_t series, std::string& text, std::string message)
    {
        if (!writer_.Write(series, text, true))
            return;
        failure_ = std::move(message);
        writer_.Stop();
    }

    const BatchSettings& settings_;
    std::optional<SeriesEngine> engine_;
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
    std::optional<std::string> failure_; // the first failure, as the output shows it
};

} // namespace

BatchResult RunBatch(const BatchSettings& settings, const Writer& write,
                     std::atomic<std::int64_t>* progress)
{
    return Run(settings, write, progress).Execute();
}

} // namespace torvale::sim
