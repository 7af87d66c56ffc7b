/*
 * Checks the layer between a scripting language and the fit, where bad input comes back in the
 * return value. ReadBindingOptions turns options into run settings, column names and shared
 * parameter flags, with refused values and other faults in separate fields. For a log-likelihood,
 * SeriesForLogLikelihood must first yield a Participant, which BindingLogLikelihood then scores;
 * both return a variant that holds a string on failure.
 */
#include "BindingOptions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace torvale::fit {
namespace {

// What Python and R hand over: held values the window refuses come back as its notices, other
// faults in words, and good options as the settings the command would make of them.
TEST(BindingOptions, ReadAsTheCommandReadsItsOptions)
{
    BindingOptions good;
    good.fix = {{"M", "10"}, {"c1", "0.5"}};
    good.method = "likelihood";
    good.participantColumn = "subject";
    good.conditionColumn = "block";
    // Sharing is accepted here because conditionColumn is set and the method is likelihood;
    // dropping either would turn this good case into a fault.
    good.shared = "a1,a0";
    good.bootstrap = 20;
    const BindingSettings fine = ReadBindingOptions(good);
    EXPECT_EQ(fine.fault, "");
    EXPECT_EQ(fine.run.settings.method, FitMethod::Likelihood);
    EXPECT_EQ(fine.run.bootstrap, 20);
    EXPECT_EQ(fine.run.settings.fixed[PlaceC1], 0.5);
    EXPECT_TRUE(fine.columns.participantNamed);
    EXPECT_FALSE(fine.columns.seriesNamed);
    EXPECT_EQ(fine.columns.condition, "block");
    ASSERT_TRUE(fine.shared);
    EXPECT_TRUE((*fine.shared)[PlaceA1] && (*fine.shared)[PlaceA0] && !(*fine.shared)[PlaceC1]);

    // Some rows break two rules and so fix which one is reported: shared = "a1" alone lacks both a
    // condition column and the likelihood, and the column is named; "k1" without the likelihood is
    // faulted for its name. The first row has two bad values, and both come back, in order.
    const struct {
        BindingOptions options;
        std::vector<std::string> refused;
        std::string fault;
    } cases[] = {
        {{.fix = {{"A", "abc"}, {"c0", "-1"}}}, {"Ongeldige waarde: abc", "C0 less then or equal to 0"}, ""},
        {{.fix = {{"M", "4"}, {"y0", "5"}}}, {"Y0 between 0 and M"}, ""},
        {{.fix = {{"B", "1"}}}, {}, "fix: 'B' is not one of A, a1, a0, c1, c0, M, y0"},
        {{.free = {"m"}}, {}, "free: 'm' is not one of A, a1, a0, c1, c0, M, y0"},
        {{.method = "bayes"}, {}, "method must be 'likelihood' or 'features', not 'bayes'"},
        {{.bootstrap = 100001}, {}, "bootstrap must be a whole number from 0 to 100000"},
        {{.shared = "a1"}, {}, "shared needs condition_column: the conditions to fit together"},
        {{.shared = "a1", .conditionColumn = "c"}, {}, "shared needs method='likelihood'"},
        {{.shared = "k1", .conditionColumn = "c"}, {}, "shared takes parameter names from A, a1, a0, c1, c0, y0"},
        {{.free = {"M"}, .method = "likelihood"}, {}, "the likelihood needs M held, since scaling the levels changes no reaction time"},
    };
    for (const auto& c : cases) {
        const BindingSettings bad = ReadBindingOptions(c.options);
        EXPECT_EQ(bad.refused, c.refused) << c.fault;
        EXPECT_EQ(bad.fault, c.fault);
    }
}

// loglik() of the bindings: series with NaN for trials without a time, and its faults in words.
TEST(BindingOptions, LogLikelihoodOfSeriesAndItsFaults)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const ModelParameters p{5, 1, 1, 0.5, 0.5, 10, 5};
    const auto series = SeriesForLogLikelihood({{6.5, nan, 7.25}, {8}});
    // std::get below throws on the wrong alternative, so the test stops here if the series were
    // refused.
    ASSERT_TRUE(std::holds_alternative<Participant>(series));
    const auto value = BindingLogLikelihood(std::get<Participant>(series), p, std::nullopt, 1e-3);
    ASSERT_TRUE(std::holds_alternative<double>(value));
    EXPECT_TRUE(std::isfinite(std::get<double>(value)));
    EXPECT_EQ(std::get<std::string>(SeriesForLogLikelihood({{nan}})), "no reaction times");
    EXPECT_EQ(std::get<std::string>(SeriesForLogLikelihood({{5, -1}})), "reaction times must be positive and finite");
    const Participant& observed = std::get<Participant>(series);
    // An explicit -1.0 is refused, whereas std::nullopt above leaves the resolution unset.
    EXPECT_EQ(std::get<std::string>(BindingLogLikelihood(observed, p, -1.0, 1e-3)), "resolution must be 0 or more");
    // The upper bound is exclusive, so exactly 1.0 is refused.
    EXPECT_EQ(std::get<std::string>(BindingLogLikelihood(observed, p, std::nullopt, 1.0)),
              "contamination must be at least 0 and below 1");
}

} // namespace
} // namespace torvale::fit
