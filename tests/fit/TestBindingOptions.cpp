#include "BindingOptions.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace torvale::fit
