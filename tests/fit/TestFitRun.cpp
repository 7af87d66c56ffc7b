/*
 * Runs FitAll on small simulated participants and checks what reaches its sink: the order of the
 * rows, their independence of the thread count, and how refused data, a failed search and a sink
 * that returns false show up. Simulated builds the data and Quick the settings. Each sink writes
 * into locals captured by reference, and most checks on them wait until FitAll has returned. A bad
 * participant is expected in its own row's status, while the Outcome stays Ok unless the sink
 * stops the run.
 */
#include "FitRun.h"
#include "SimulateLike.h"

#include <gtest/gtest.h>

#include <cmath>

#include <stdexcept>

namespace torvale::fit {
namespace {

// A quick fit: these tests are about the run, not the estimates.
RunSettings Quick(unsigned threads, int bootstrap)
{
    RunSettings run;
    run.settings.globalEvaluations = 30;
    run.settings.localEvaluations = 30;
    run.settings.profilePoints = 0;
    run.threads = threads;
    run.bootstrap = bootstrap;
    return run;
}

// Two series of 40 make 80 reactions: more than the 6 free parameters need, yet under 100, so the
// fit adds its "only 80 reactions" warning. A test below expects that text word for word, so other
// lengths or seeds can change it. The simulation is dereferenced unchecked, so the parameters must
// be ones that finish within the pass limit.
Participant Simulated(const std::string& name, std::uint32_t seed)
{
    return {name, *SimulateLike({5, 1, 1, 0.5, 0.5, 10, 5}, {40, 40}, seed, 1'000'000)};
}

TEST(FitRun, DataTheFitCannotWorkWithIsRefusedWithTheReason)
{
    // The last three cases hold seven reactions each, so the count check cannot refuse them before
    // the check they are meant for. 5e-324 is the smallest positive double and prints as
    // 4.94066e-324 with six digits.
    const struct {
        std::vector<std::vector<double>> series;
        const char* why;
    } cases[] = {
        {{{7.5}}, "1 reaction, too few to fit 6 free parameters"},
        {{{5, 6}, {7, 8}}, "4 reactions, too few to fit 6 free parameters"},
        {{{5, 5, 5}, {5, 5, 5, 5}}, "every reaction time is the same, which leaves nothing to fit"},
        {{{5e-324, 6, 7, 8, 9, 10, 11}}, "the fit works with reaction times from 1e-300 to 1e+300, not 4.94066e-324"},
        {{{6, 7, 8, 9, 10, 11, 1e305}}, "the fit works with reaction times from 1e-300 to 1e+300, not 1e+305"},
    };
    for (const auto& c : cases) {
        const Participant participant{"p", c.series};
        // Data accepted by mistake shows as "fittable" in the failure message instead of an empty
        // optional being read.
        EXPECT_EQ(Unfittable(participant, FitSettings{}).value_or("fittable"), c.why);
        EXPECT_THROW(FitParticipant(participant, FitSettings{}), std::invalid_argument);
    }
    EXPECT_FALSE(Unfittable(Simulated("p", 1), FitSettings{}));
}

// Participants go out in input order, each once, whatever the number of threads, and the same
// for every number of threads.
TEST(FitRun, ParticipantsGoOutInInputOrderTheSameOnAnyNumberOfThreads)
{
    const std::vector<Participant> participants{Simulated("a", 1), Simulated("b", 2), Simulated("c", 3),
                                                Simulated("d", 4)};
    // Filled by the one-thread pass, then compared exactly, without tolerance, with the
    // three-thread pass. A NaN estimate would fail too, since NaN is unequal to itself.
    std::vector<std::vector<double>> reference;
    for (const unsigned threads : {1u, 3u}) {
        std::vector<std::size_t> order;
        std::vector<std::vector<double>> estimates;
        const Outcome outcome = FitAll(participants, Quick(threads, 2), [&](std::size_t i, ParticipantFit&& f) {
            order.push_back(i);
            const auto e = Fields(f.result.estimate);
            estimates.emplace_back(e.begin(), e.end());
            EXPECT_TRUE(f.intervals);
            return true;
        });
        EXPECT_TRUE(outcome.Ok()) << outcome.Why();
        // One comparison covers a missing, a repeated and a misplaced participant.
        EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3})) << threads << " threads";
        if (reference.empty())
            reference = estimates;
        EXPECT_EQ(estimates, reference) << threads << " threads";
    }
}

// A participant whose data the fit refuses gets its own row with the reason, every number NaN
// and no bootstrap; those after it are still fitted, in input order, on any number of threads.
TEST(FitRun, ARefusedParticipantGetsItsRowAndTheOthersAreFitted)
{
    const std::vector<Participant> participants{Simulated("a", 1), {"lone", {{7.5}}}, Simulated("c", 3)};
    for (const unsigned threads : {1u, 2u}) {
        for (const int bootstrap : {0, 2}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, bootstrap " + std::to_string(bootstrap));
            std::vector<std::string> statuses;
            const Outcome outcome = FitAll(participants, Quick(threads, bootstrap), [&](std::size_t i, ParticipantFit&& f) {
                statuses.push_back(f.result.Status());
                if (i == 1) {
                    EXPECT_TRUE(std::isnan(f.result.estimate.A));
                    // With a bootstrap asked for, the refused row still carries intervals, but NaN
                    // ones, so its shape matches the other rows.
                    EXPECT_EQ(f.intervals.has_value(), bootstrap > 0);
                    if (f.intervals) {
                        EXPECT_TRUE(std::isnan((*f.intervals)[0].low));
                    }
                }
                return true;
            });
            EXPECT_TRUE(outcome.Ok()) << outcome.Why();
            const std::string few = "converged with warnings: no reactions tie at the fastest, so A and a1/a0 rest on the "
                                    "shape of the distribution alone and are weakly determined; only 80 reactions, fewer "
                                    "than 100: the estimates are rough";
            EXPECT_EQ(statuses, (std::vector<std::string>{few, "refused: 1 reaction, too few to fit 6 free parameters", few}));
        }
    }
}

// A search that could simulate nothing says so; its numbers never pass for a fit.
TEST(FitRun, AFitThatSimulatedNothingCarriesItsFailure)
{
    RunSettings run = Quick(1, 0);
    run.settings.maxPasses = 0; // every reaction stops at its first pass
    std::vector<std::string> statuses;
    const Outcome outcome = FitAll({Simulated("a", 1)}, run, [&](std::size_t, ParticipantFit&& f) {
        statuses.push_back(f.result.Status());
        return true;
    });
    EXPECT_TRUE(outcome.Ok()) << outcome.Why();
    EXPECT_EQ(statuses, std::vector<std::string>{"failed: no parameters the search tried could be simulated (the last: series 1, reaction 1: no reaction time "
                                                "after 0 passes)"});
    // The same participant under the usual pass limit converges, so the failure above comes from
    // maxPasses alone.
    const auto converged = FitAll({Simulated("a", 1)}, Quick(1, 0), [&](std::size_t, ParticipantFit&& f) {
        EXPECT_TRUE(f.result.Status().starts_with("converged")) << f.result.Status();
        return true;
    });
    EXPECT_TRUE(converged.Ok());
}

TEST(FitRun, ASinkThatTakesNoMoreStopsTheRun)
{
    const std::vector<Participant> participants{Simulated("a", 1), Simulated("b", 2), Simulated("c", 3)};
    int calls = 0;
    // With two threads another fit may already be under way when the first row is turned down; its
    // result must still not reach the sink.
    const Outcome outcome = FitAll(participants, Quick(2, 0), [&](std::size_t, ParticipantFit&&) {
        ++calls;
        return false;
    });
    EXPECT_TRUE(outcome.OutputLost());
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace torvale::fit
