/*
 * Runs the fits, bootstrap refits and joint fits of a set of participants on several threads.
 * FitAll builds a Scheduler whose threads share one mutex: each takes a job, computes it unlocked,
 * then records the result under the lock. Recording a fit queues its refits, and recording the
 * last refit turns them into intervals and lets the participant go out in input order.
 * FitSharedAll comes afterwards, grouping places by participant name and fitting each group of two
 * or more. JointPlaces then maps the places back to those joint fits.
 */
#include "FitRun.h"

#include "Failure.h"
#include "Threads.h"
#include "SeriesEngine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <map>
#include <new>
#include <mutex>
#include <set>

namespace torvale::fit {
namespace {

// One piece of work: a participant's fit, or one of its bootstrap refits once the fit is done.
struct Job {
    std::size_t participant = 0;
    int replicate = -1; // the fit itself

    // Participant first, then replicate, so the first element of ready_ is the lowest refit of the
    // earliest participant.
    bool operator<(const Job& other) const
    {
        return std::pair(participant, replicate) < std::pair(other.participant, other.replicate);
    }
};

class Scheduler {
public:
    Scheduler(const std::vector<Participant>& participants, const RunSettings& run, const FitSink& sink,
              std::atomic<std::size_t>* done, const std::atomic<bool>* cancel)
        : participants_(participants), run_(run), sink_(sink), done_(done), cancel_(cancel)
    {
    }

    Outcome Execute()
    {
        // No more threads than there can be jobs: 3 participants with a bootstrap of 1 make 6
        // jobs, so a setting of 16 threads is cut to 6. A negative bootstrap counts as none.
        const unsigned threads = static_cast<unsigned>(
            std::min<std::size_t>(std::max(1u, run_.threads),
                                  participants_.size() * (1 + static_cast<std::size_t>(std::max(0, run_.bootstrap)))));
        RunOnThreads(threads, [this] { Work(); });
        // The order decides what is reported when several hold: a refusing sink comes before a
        // cancel, and a cancel before a failure.
        if (refused_)
            return Outcome::LostOutput();
        if (Cancelled())
            return Outcome::Cancel();
        return failure_ ? Outcome::Failure(*failure_) : Outcome();
    }

private:
    // Serves two purposes: in pending_ it gathers a participant's results, with one slot per
    // replicate; as a job's outcome it carries either a fit or a single refit in one-element
    // vectors.
    struct Pending {
        ParticipantFit fit;
        std::vector<ModelParameters> refitted;
        std::vector<char> simulated;
        int remaining = 0; // refits still to come
    };

    bool Cancelled() const { return cancel_ && cancel_->load(); }

    FitSettings SettingsFor(const Participant& participant) const
    {
        FitSettings settings = run_.settings;
        // The fit and its refits get the same seed here; refits are told apart by the replicate
        // number passed to BootstrapReplicate.
        settings.seed = ParticipantSeed(run_.seed, participant.name);
        settings.cancel = cancel_;
        return settings;
    }

    // Refits of participants already fitted come first, earliest participant first, so that
    // participants finish, and go out, in about the order they came in.
    std::optional<Job> Next()
    {
        if (!ready_.empty()) {
            const Job job = *ready_.begin();
            ready_.erase(ready_.begin());
            return job;
        }
        if (nextFit_ < participants_.size())
            return Job{nextFit_++, -1};
        return std::nullopt;
    }

    void Work()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            // Checked before each job, so a job already under way on another thread runs to its
            // end, or until it notices the cancel itself.
            if (failure_ || refused_ || Cancelled())
                break;
            const std::optional<Job> job = Next();
            if (!job) {
                // An empty queue is not the end while a job runs, since a fit may still queue
                // refits. With none running, no more can appear.
                if (running_ == 0)
                    break;
                // Refits come when a running fit ends; a cancel comes unannounced.
                changed_.wait_for(lock, std::chrono::milliseconds(50));
                continue;
            }
            // Raised before the lock is released, so that idle threads see this job and stay for
            // the refits it may bring.
            ++running_;
            // Copied under the lock because other threads change pending_ during the run. The
            // entry is sure to exist: a participant with a refit outstanding has remaining above 0
            // and is not handed on.
            const ModelParameters estimate = job->replicate < 0 ? ModelParameters{} : pending_.at(job->participant).fit.result.estimate;
            lock.unlock();
            std::optional<std::string> broken;
            Pending outcome;
            try {
                Run(*job, estimate, outcome);
            } catch (...) {
                broken = "participant " + participants_[job->participant].Label() + ": " + CurrentExceptionText();
            }
            lock.lock();
            --running_;
            if (broken) {
                // The first failure is kept; later ones are dropped.
                if (!failure_)
                    failure_ = std::move(broken);
            } else if (!Cancelled()) {
                Record(*job, std::move(outcome));
                if (done_)
                    done_->fetch_add(1);
            }
            // Wakes the waiting threads both for new refits and for the end of the work, when they
            // find nothing running and leave.
            changed_.notify_all();
        }
    }

    // Runs a job; a fit's result, or the estimate of a refit of estimate, lands in outcome.
    void Run(const Job& job, const ModelParameters& estimate, Pending& outcome) const
    {
        const Participant& participant = participants_[job.participant];
        if (job.replicate < 0) {
            const auto start = std::chrono::steady_clock::now();
            outcome.fit.result = FitOrSayWhy(participant, SettingsFor(participant));
            outcome.fit.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            return;
        }
        bool simulated = false;
        outcome.refitted = {BootstrapReplicate(participant, estimate, SettingsFor(participant), job.replicate, simulated)};
        outcome.simulated = {simulated};
    }

    // A participant's fit, or its own row saying why there is none: refused data, or a search
    // that broke off. Running out of memory still ends the run.
    static FitResult FitOrSayWhy(const Participant& participant, const FitSettings& settings)
    {
        if (const auto why = Unfittable(participant, settings))
            return Unfitted(*why, true);
        try {
            return FitParticipant(participant, settings);
        } catch (const std::bad_alloc&) {
            // Passed on to Work, which stores it as the failure that stops the run, whereas other
            // standard exceptions become this participant's result.
            throw;
        } catch (const std::exception&) {
            return Unfitted("the search broke off on a numerical error", false);
        }
    }

    // With the lock held.
    void Record(const Job& job, Pending&& outcome)
    {
        const std::size_t i = job.participant;
        // Nothing to simulate again where there is no estimate.
        const bool estimated = job.replicate >= 0 || !std::isnan(outcome.fit.result.estimate.A);
        const int replicates = estimated ? std::max(0, run_.bootstrap) : 0;
        if (job.replicate < 0) {
            Pending& pending = pending_[i];
            pending.fit = std::move(outcome.fit);
            pending.refitted.resize(static_cast<std::size_t>(replicates));
            pending.simulated.resize(static_cast<std::size_t>(replicates));
            pending.remaining = replicates;
            for (int r = 0; r < replicates; ++r)
                ready_.insert({i, r});
        } else {
            Pending& pending = pending_.at(i);
            // Stored by replicate number, not by arrival, so the intervals do not depend on which
            // thread finished first.
            pending.refitted[static_cast<std::size_t>(job.replicate)] = outcome.refitted.front();
            pending.simulated[static_cast<std::size_t>(job.replicate)] = outcome.simulated.front();
            --pending.remaining;
        }
        // Reached at once by a fit without refits, otherwise by the last refit to come in.
        if (pending_.at(i).remaining == 0) {
            Pending& pending = pending_.at(i);
            // A bootstrap was asked for but there is no estimate: the intervals are present and
            // NaN. Without a bootstrap they stay empty.
            if (run_.bootstrap > 0 && replicates == 0) {
                constexpr double None = std::numeric_limits<double>::quiet_NaN();
                pending.fit.intervals.emplace();
                pending.fit.intervals->fill({None, None});
            } else if (replicates > 0) {
                std::vector<ModelParameters> mine;
                for (std::size_t r = 0; r < pending.refitted.size(); ++r)
                    if (pending.simulated[r])
                        mine.push_back(pending.refitted[r]);
                pending.fit.intervals = Widened(BootstrapIntervals(mine), pending.fit.result);
            }
            finished_.insert(i);
        }
        // In input order: each participant once it and every one before it are done.
        while (!refused_ && finished_.erase(nextOut_)) {
            auto node = pending_.extract(nextOut_);
            refused_ = !sink_(nextOut_++, std::move(node.mapped().fit));
        }
    }

    const std::vector<Participant>& participants_;
    const RunSettings& run_;
    const FitSink& sink_;
    std::atomic<std::size_t>* done_;
    const std::atomic<bool>* cancel_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t nextFit_ = 0;
    std::set<Job> ready_;
    int running_ = 0;
    std::map<std::size_t, Pending> pending_; // fitted or being refitted, not yet handed on
    std::set<std::size_t> finished_;         // ready to hand on once those before them are
    std::size_t nextOut_ = 0;
    std::optional<std::string> failure_;
    bool refused_ = false;
};

} // namespace

std::uint32_t ParticipantSeed(std::uint32_t seed, const std::string& name)
{
    std::uint64_t x = 14695981039346656037ull; // FNV-1a of the name
    // Read as unsigned char so that bytes above 127 hash alike whether or not plain char is
    // signed.
    for (const unsigned char c : name)
        x = (x ^ c) * 1099511628211ull;
    // The seed in the key's low half as well keeps the seeds that fits have always had.
    return DerivedSeed(seed, x ^ seed);
}

Outcome FitAll(const std::vector<Participant>& participants, const RunSettings& run, const FitSink& sink,
               std::atomic<std::size_t>* done, const std::atomic<bool>* cancel)
{
    return Scheduler(participants, run, sink, done, cancel).Execute();
}

} // namespace torvale::fit

namespace torvale::fit {

std::vector<ParticipantShared> FitSharedAll(const std::vector<Participant>& participants,
                                            const std::vector<const FitResult*>& results,
                                            const SharedParameters& shared, const RunSettings& run)
{
    std::vector<ParticipantShared> joint;
    std::map<std::string, std::size_t> place;
    for (std::size_t i = 0; i < participants.size(); ++i) {
        // A new name gets the next index in joint, a known one its existing index. Names a, b, a
        // give a the places {0, 2} and b {1}; b is then erased below.
        const auto [at, added] = place.try_emplace(participants[i].name, joint.size());
        if (added)
            joint.emplace_back();
        joint[at->second].conditions.push_back(i);
    }
    // Shifts the elements, so the indices in place no longer hold after this.
    std::erase_if(joint, [](const ParticipantShared& p) { return p.conditions.size() < 2; });
    const LikelihoodSearchSettings search = LikelihoodSearch(run.settings);
    std::atomic<std::size_t> next{0};
    RunOnThreads(std::max(1u, run.threads), [&] {
        // Each thread draws a different k and writes to that element alone, and joint is not
        // resized meanwhile, so no lock is needed.
        for (std::size_t k = next++; k < joint.size(); k = next++) {
            std::vector<const Participant*> conditions;
            std::vector<const LikelihoodEstimate*> own;
            for (const std::size_t i : joint[k].conditions) {
                conditions.push_back(&participants[i]);
                const FitResult* r = results[i];
                // A condition without a usable likelihood fit still takes part, with a null in its
                // slot, which keeps own aligned with conditions.
                own.push_back(r && r->likelihood && r->outcome.Ok() ? &*r->likelihood : nullptr);
            }
            try {
                joint[k].fit = FitShared(conditions, own, shared, search);
            } catch (const std::exception& e) {
                // A failure stays with its own group; the other joint fits go on.
                joint[k].fit.outcome = Outcome::Failure(e.what());
            }
        }
    });
    return joint;
}

// The result points into joint, which must outlive it and not be resized. With count 3 and one
// group {0, 2}, places 0 and 2 get conditions 0 and 1, and place 1 keeps a null fit. A place not
// below count throws.
std::vector<JointPlace> JointPlaces(std::size_t count, const std::vector<ParticipantShared>& joint)
{
    std::vector<JointPlace> places(count);
    for (const ParticipantShared& j : joint)
        for (std::size_t c = 0; c < j.conditions.size(); ++c)
            places.at(j.conditions[c]) = {&j.fit, c};
    return places;
}

} // namespace torvale::fit
