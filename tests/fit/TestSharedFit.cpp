#include "ParameterTable.h"
#include "SharedFit.h"
#include "SimulateLike.h"

#include <gtest/gtest.h>

#include <cmath>

namespace torvale::fit {
namespace {

struct Conditions {
    std::vector<Participant> data;
    std::vector<LikelihoodEstimate> own;
};

LikelihoodSearchSettings Settings()
{
    LikelihoodSearchSettings s;
    s.fixed[*ParameterIndex("M")] = 10.0;
    s.profiles = false;
    return s;
}

// Each condition simulated with its own parameters and fitted on its own.
Conditions Simulated(const std::vector<ModelParameters>& truths, std::uint32_t seed, std::size_t series = 3,
                     std::size_t reactions = 100)
{
    Conditions c;
    for (std::size_t k = 0; k < truths.size(); ++k) {
        Participant p{"p", *SimulateLike(truths[k], std::vector<std::size_t>(series, reactions), seed + static_cast<std::uint32_t>(k), 1'000'000)};
        p.condition = std::to_string(k + 1).insert(0, 1, 'c');
        c.own.push_back(FitByLikelihood(p, Settings()));
        c.data.push_back(std::move(p));
    }
    return c;
}

SharedFit Joint(const Conditions& c, const std::string& shared, const LikelihoodSearchSettings& settings = Settings())
{
    std::vector<const Participant*> data;
    std::vector<const LikelihoodEstimate*> own;
    for (std::size_t k = 0; k < c.data.size(); ++k) {
        data.push_back(&c.data[k]);
        own.push_back(&c.own[k]);
    }
    return FitShared(data, own, *ReadShared(shared), settings);
}

// No reaction is free of pauses (a1 A > M), so A rests on the stationary mean alone: with a1/a0
// in common, the two conditions' means tell how their A values differ, though not A itself.
// Sharing them is not rejected where they are shared, and is rejected by far where a0 (and c0,
// the decay alike) is twice as large in one.
TEST(SharedFit, RecoversWhatDiffersAndTestsWhatIsShared)
{
    const ModelParameters first{5, 3, 1, 1.5, 0.5, 10, 5}, second{4, 3, 1, 1.5, 0.5, 10, 5};
    const Conditions alike = Simulated({first, second}, 11);
    const SharedFit fit = Joint(alike, "a1,a0,c1,c0,y0");
    ASSERT_TRUE(fit.outcome.Ok()) << fit.outcome.Why();
    EXPECT_NEAR(fit.estimates[0].A / fit.estimates[1].A, 1.25, 0.02);
    for (const char* name : {"a1", "a0", "c1", "c0", "y0"}) {
        const auto value = ParameterTable[*ParameterIndex(name)].value;
        EXPECT_EQ(fit.estimates[0].*value, fit.estimates[1].*value) << name;
    }
    EXPECT_EQ(fit.degrees, 5);
    // A test at 1 % on one data set (the test's size is studied by bench/shared_calibration).
    EXPECT_GT(fit.p, 0.01);

    ModelParameters faster = second;
    faster.a0 = 2;
    faster.c0 = 1;
    const Conditions unlike = Simulated({first, faster}, 11, 2);
    const SharedFit rejected = Joint(unlike, "a1,a0,c1,c0,y0");
    ASSERT_TRUE(rejected.outcome.Ok()) << rejected.outcome.Why();
    EXPECT_EQ(rejected.degrees, 5);
    EXPECT_LT(rejected.p, 1e-3);
}

// Where no reaction can be free of pauses the data do not decide A: the conditions' own fits end
// anywhere along the ridge where A and a1/a0 trade against each other at a fixed stationary mean,
// and the joint fit starts from them. It still reaches what a joint fit started at the truth
// reaches (a pair of bench/shared_calibration's, set 23: searched in A itself it ended 3.6 below,
// with chi-square 8.7 for 1.6).
TEST(SharedFit, FollowsTheRidgeWhereTheDataDoNotDecideA)
{
    const auto truth = [](double A) { return ModelParameters{A, 3, 1, 1.5, 0.5, 10, 5}; };
    Conditions c;
    for (const double A : {5.0, 4.0}) {
        Participant p{"p", *SimulateLike(truth(A), std::vector<std::size_t>(4, 100), 23000 + static_cast<std::uint32_t>(A), 1'000'000)};
        p.condition = A == 5 ? "c1" : "c2";
        c.own.push_back(FitByLikelihood(p, Settings()));
        ASSERT_TRUE(c.own.back().outcome.Ok()) << c.own.back().outcome.Why();
        c.data.push_back(std::move(p));
    }
    const SharedFit fit = Joint(c, "a1,a0,c1,c0,y0");
    ASSERT_TRUE(fit.outcome.Ok()) << fit.outcome.Why();
    Conditions atTruth = c;
    for (std::size_t k = 0; k < 2; ++k)
        atTruth.own[k].estimate = truth(k == 0 ? 5.0 : 4.0);
    const SharedFit fromTruth = Joint(atTruth, "a1,a0,c1,c0,y0");
    ASSERT_TRUE(fromTruth.outcome.Ok()) << fromTruth.outcome.Why();
    EXPECT_GT(fit.logLikelihood, fromTruth.logLikelihood - 0.5);
}

// What the own fits say rules a joint fit out before any search.
TEST(SharedFit, SaysWhyNoJointFitCanBeMade)
{
    Conditions c;
    for (const double A : {5.0, 4.0}) {
        c.data.push_back({"p", {{A, A, 9, 11}}});
        c.data.back().condition = A == 5 ? "c1" : "c2";
        LikelihoodEstimate e;
        e.estimate = {A, 1, 1, 0.5, 0.5, 10, 5};
        e.pinnedA = true; // reactions free of pauses tie at A
        e.freeParameters = 6; // all but M and A, and the lapse share
        c.own.push_back(e);
    }
    EXPECT_EQ(Joint(c, "A").outcome.Why(), "A cannot be shared: reactions tie at 5 in condition c1 and at 4 in condition c2");
    // Held, a1 is shared already.
    LikelihoodSearchSettings held = Settings();
    held.fixed[*ParameterIndex("a1")] = 1.0;
    for (auto& e : c.own)
        e.freeParameters = 5;
    EXPECT_EQ(Joint(c, "a1", held).outcome.Why(), "the conditions share nothing their own fits estimate");
    c.own[1].outcome = Outcome::Refusal("too few");
    EXPECT_EQ(Joint(c, "c0").outcome.Why(), "condition c2 has no fit of its own");
}

TEST(SharedFit, ReadsTheNamesShared)
{
    const auto shared = ReadShared("a1,c0,y0");
    ASSERT_TRUE(shared);
    EXPECT_EQ(SharedNames(*shared), "a1, c0 and y0");
    for (const char* bad : {"", "a1,", "M", "a1,b", "a1 ,c0"})
        EXPECT_FALSE(ReadShared(bad)) << bad;
}

} // namespace
} // namespace torvale::fit
