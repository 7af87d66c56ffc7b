#include "SeriesEngine.h"

#include "Simd.h"
#include "Simulation.h"
#include "Uniform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

namespace torvale {
namespace {

struct Collected {
    std::vector<Reaction> reactions;
    SeriesStatus status;
};

class CountingLog final : public PhaseLog {
public:
    void BeginReaction(std::int64_t) override { ++reactions; }
    void Phase(const TrialState&) override { ++phases; }
    int reactions = 0;
    int phases = 0;
};

// An observer of a trial that keeps nothing.
struct Silent {
    void Point(Series, double, double) {}
    void WorkLine(const TrialState&) {}
    void DecayLine(const TrialState&) {}
};

Collected RunOne(const ModelParameters& p, SeriesInputs in, PhaseLog* log = nullptr)
{
    Collected c;
    c.status = SeriesEngine(p).Run(in, [&c](const Reaction& r) {
        c.reactions.push_back(r);
        return true;
    }, log);
    return c;
}

void ExpectSameBits(const std::vector<Reaction>& a, const std::vector<Reaction>& b)
{
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a[i].number, b[i].number);
        EXPECT_EQ(a[i].time, b[i].time);
        EXPECT_EQ(a[i].start, b[i].start);
        EXPECT_EQ(a[i].carry, b[i].carry);
        EXPECT_EQ(a[i].passes, b[i].passes);
    }
}

TEST(SeriesSeed, IsTheRunSeedForTheFirstSeriesThenWellMixed)
{
    EXPECT_EQ(SeriesSeed(1234, 1), 1234u);
    std::set<std::uint32_t> seen;
    for (std::int64_t s = 1; s <= 1000; ++s)
        seen.insert(SeriesSeed(1234, s));
    EXPECT_EQ(seen.size(), 1000u);
    EXPECT_NE(SeriesSeed(1234, 2), SeriesSeed(1235, 2));
}

// The quiet path (on every vector path), the checked path (forced by a log) and the lanes give
// the same reactions, bit for bit, and each carries its level to the next.
TEST(SeriesEngine, QuietCheckedAndSideBySideGiveTheSameBits)
{
    // The last with the smallest decay exponent there is (a0 / c0 below the smallest real): every
    // decay variate but one of 0 rounds to 1.
    const ModelParameters sets[] = {{5, 1, 1, 0.5, 0.5, 10, 5}, {2, 0.5, 2, 1, 0.3, 20, 0}, {1, 1, 0.25, 3, 1, 50, 25},
                                    {5, 0.001, 1e-150, 0.5, 1e300, 10, 5}};
    for (const ModelParameters& p : sets) {
        const SeriesInputs in{SeriesSeed(77, 3), p.y0, 300, 1'000'000, nullptr};
        ASSERT_TRUE(SeriesEngine(p).StaysQuiet(p.y0));
        const Collected quiet = RunOne(p, in);
        ASSERT_TRUE(quiet.status.Whole());
        CountingLog log;
        const Collected checked = RunOne(p, in, &log);
        ExpectSameBits(quiet.reactions, checked.reactions);
        for (const char* path : {"avx512", "avx2", "scalar"}) {
            if (simd::Force(path))
                continue;
            SCOPED_TRACE(path);
            ExpectSameBits(RunOne(p, in).reactions, checked.reactions);
        }
        simd::Force("");
        EXPECT_EQ(log.reactions, 300);
        std::int64_t passes = 0;
        for (const Reaction& r : quiet.reactions)
            passes += r.passes;
        EXPECT_EQ(log.phases, 2 * passes - 300); // no decay line after the last work phase
        for (std::size_t i = 1; i < quiet.reactions.size(); ++i)
            EXPECT_EQ(quiet.reactions[i].start, quiet.reactions[i - 1].carry);

        // Eleven series, among them the one above as id 3, over the eight lanes.
        struct Jobs {
            SeriesInputs in;
            std::int64_t issued = 0;
            std::vector<std::vector<double>> times = std::vector<std::vector<double>>(12);
            std::vector<bool> ended = std::vector<bool>(12);
            bool Next(std::int64_t& id, SeriesInputs& out)
            {
                if (issued == 11)
                    return false;
                id = ++issued;
                out = in;
                out.seed = SeriesSeed(77, id);
                out.reactions = id == 3 ? 300 : 50 * id;
                return true;
            }
            void Times(std::int64_t id, const double* t, std::size_t n) { times[id].insert(times[id].end(), t, t + n); }
            void End(std::int64_t id, const SeriesStatus& s) { ended[id] = s.Whole(); }
            bool Dropped(std::int64_t) { return false; }
            bool Halted() const { return false; }
        } jobs{in};
        const SeriesEngine engine(p);
        ASSERT_TRUE(engine.SideBySide(p.y0, in.maxPasses));
        engine.RunSideBySide(jobs);
        ASSERT_EQ(jobs.times[3].size(), 300u);
        for (std::size_t i = 0; i < 300; ++i)
            EXPECT_EQ(jobs.times[3][i], quiet.reactions[i].time);
        for (std::int64_t id = 1; id <= 11; ++id)
            EXPECT_TRUE(jobs.ended[id]) << id;
    }
}

// The quiet path stops at the pass limit where the checked one does: within a block of passes, at
// its end, and for a reaction that runs through several blocks.
TEST(SeriesEngine, PassLimitIsWhereTheCheckedPathPutsIt)
{
    const ModelParameters usual{5, 1, 1, 0.5, 0.5, 10, 5};
    const ModelParameters stuck{5, 1, 1, 1e300, 0.5, 10, 5}; // every work variate rounds to 1
    const struct {
        ModelParameters p;
        std::int64_t maxPasses;
    } cases[] = {{usual, 1}, {usual, 2}, {usual, 3}, {stuck, 1}, {stuck, 63}, {stuck, 64}, {stuck, 65}, {stuck, 200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maxPasses);
        const SeriesInputs in{SeriesSeed(5, 1), c.p.y0, 200, c.maxPasses, nullptr};
        const Collected quiet = RunOne(c.p, in);
        CountingLog log;
        const Collected checked = RunOne(c.p, in, &log);
        EXPECT_EQ(quiet.status.kind, SeriesStatus::Kind::PassLimit);
        EXPECT_EQ(quiet.status.kind, checked.status.kind);
        EXPECT_EQ(quiet.status.reaction, checked.status.reaction);
        ExpectSameBits(quiet.reactions, checked.reactions);

        // The window's reactions, one by one from its own generator, stop at the same place.
        Lcg32 generator(in.seed);
        TrialState state;
        Silent silent;
        std::string failure;
        std::int64_t reaction = 1;
        for (; reaction <= in.reactions && failure.empty(); ++reaction) {
            state.ReactionNumber = reaction;
            try {
                SeriesEngine(c.p).RunReaction(state, generator, silent, c.maxPasses);
                EXPECT_EQ(state.Subtotal, quiet.reactions.at(static_cast<std::size_t>(reaction - 1)).time);
            } catch (const Failure& f) {
                failure = f.what();
            }
        }
        EXPECT_EQ(reaction - 1, quiet.status.reaction);
        EXPECT_EQ(failure, PassLimitText(c.maxPasses));
    }
}

// A reaction that would go on for a very long time still stops when the run is cancelled.
TEST(SeriesEngine, CancelStopsAReactionThatDoesNotEnd)
{
    const ModelParameters stuck{5, 1, 1, 1e300, 0.5, 10, 5};
    std::atomic<bool> cancel{false};
    std::thread canceller([&cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        cancel = true;
    });
    const Collected stopped = RunOne(stuck, {SeriesSeed(5, 1), stuck.y0, 10, std::int64_t{1} << 50, &cancel});
    canceller.join();
    EXPECT_EQ(stopped.status.kind, SeriesStatus::Kind::Stopped);
    EXPECT_EQ(stopped.status.reaction, 1);
    EXPECT_TRUE(stopped.reactions.empty());
}

// The window's own simulation draws the same first series from the run's seed.
TEST(SeriesEngine, FirstSeriesIsWhatTheWindowDrawsFromTheSeed)
{
    const ModelParameters p{5, 1, 1, 0.5, 0.5, 10, 5};
    const Collected engine = RunOne(p, {SeriesSeed(2026, 1), p.y0, 5, 1'000'000, nullptr});
    const TrialConstants c = TrialConstants::From(p);
    Lcg32 generator(2026);
    TrialState s;
    Silent silent;
    for (int r = 1; r <= 5; ++r) {
        s.ReactionNumber = r;
        SimulateTrial(p, c, s, generator, silent);
        EXPECT_EQ(engine.reactions[r - 1].time, s.Subtotal) << r;
    }
}

// A failure names the reaction; a series stops when told to, from the sink or from outside.
TEST(SeriesEngine, EndsWithAStatusNamingTheReaction)
{
    const ModelParameters p{5, 1, 1, 0.5, 0.5, 10, 5};
    const SeriesInputs in{SeriesSeed(1, 1), p.y0, 1000, 1'000'000, nullptr};
    const Collected whole = RunOne(p, in);
    std::int64_t firstLong = 0; // the first reaction of more than one pass
    for (const Reaction& r : whole.reactions)
        if (r.passes > 1) {
            firstLong = r.number;
            break;
        }
    ASSERT_GT(firstLong, 0);

    SeriesInputs limited = in;
    limited.maxPasses = 1;
    const Collected atLimit = RunOne(p, limited);
    EXPECT_EQ(atLimit.status.kind, SeriesStatus::Kind::PassLimit);
    EXPECT_EQ(atLimit.status.reaction, firstLong);
    EXPECT_EQ(atLimit.reactions.size(), static_cast<std::size_t>(firstLong - 1));
    EXPECT_EQ(atLimit.status.Text(5'000'000'000, "max_passes"),
              "reaction " + std::to_string(firstLong) + ": no reaction time after 5000000000 passes (see max_passes)");

    // The first variate drawn is 0: the first work phase would last 1e310.
    const Collected overflow = RunOne({5, 1e-300, 1, 0.5, 0.5, 1e10, 5}, {649090867, 5, 3, 1'000'000, nullptr});
    EXPECT_EQ(overflow.status.kind, SeriesStatus::Kind::Failed);
    EXPECT_EQ(overflow.status.reaction, 1);
    EXPECT_EQ(overflow.status.Text(1, ""), "reaction 1: Floating point overflow");

    std::atomic<bool> cancel{true};
    SeriesInputs cancelled = in;
    cancelled.cancel = &cancel;
    const Collected stopped = RunOne(p, cancelled);
    EXPECT_EQ(stopped.status.kind, SeriesStatus::Kind::Stopped);
    EXPECT_TRUE(stopped.reactions.empty());

    int taken = 0;
    const auto status = SeriesEngine(p).Run(in, [&taken](const Reaction&) { return ++taken < 4; });
    EXPECT_EQ(status.kind, SeriesStatus::Kind::Stopped);
    EXPECT_EQ(taken, 4);
}

} // namespace
} // namespace torvale
