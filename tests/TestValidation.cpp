/*
 * Sets texts in a RecordingWindow, runs ValidateParameters on it, and compares the returned
 * verdict, the notices and the focus moves with what is expected. The window only records, so the
 * order in which the boxes are judged can be read back from its two lists. The ModelParameters
 * passed in matter as much as the texts: a box that does not convert leaves its old value there,
 * and the range checks then judge that value. A last test passes the inputs directly, as a mix of
 * numbers and texts, and expects the same notices.
 */
#include "Validation.h"

#include "RecordingWindow.h"

#include <gtest/gtest.h>

#include <cmath>

namespace torvale {
namespace {

using testing::RecordingWindow;
using enum EditBox;

// One case: the boxes that differ from the window's initial texts, and the notices and focus moves
// they lead to. The two lists run in step, one focus move for each notice, so a box that fails
// both conversion and range appears twice in focus.
struct BadBoxes {
    const char* name;
    std::vector<std::pair<EditBox, const char*>> texts;
    std::vector<std::string> notices;
    std::vector<EditBox> focus;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BadBoxes. Without it a failing case would be printed as raw bytes.
void PrintTo(const BadBoxes& cases, std::ostream* out)
{
    *out << cases.name;
}

class ValidationOfAFreshWindow : public ::testing::TestWithParam<BadBoxes> {};

TEST_P(ValidationOfAFreshWindow, ReportsEveryFaultInOrderAndFocusesEach)
{
    RecordingWindow window;
    for (const auto& [box, text] : GetParam().texts)
        window.SetBox(box, text);
    // The starting a1 decides the case with "x1": the text does not convert, 1 stays and passes
    // the range check, so one notice comes instead of two.
    ModelParameters params;
    params.a1 = 1; // as the window's creation leaves it

    EXPECT_EQ(ValidateParameters(window, ".", params), GetParam().notices.empty());
    EXPECT_EQ(window.notices, GetParam().notices);
    EXPECT_EQ(window.focusMoves, GetParam().focus);
}

INSTANTIATE_TEST_SUITE_P(Cases, ValidationOfAFreshWindow, ::testing::Values(
    BadBoxes{"InitialTexts", {}, {}, {}},
    BadBoxes{"Y0EqualToM", {{EditY0, "10"}}, {}, {}},
    BadBoxes{"Y0Zero", {{EditY0, "0"}}, {}, {}},
    BadBoxes{"Y0AboveM", {{EditY0, "10.000001"}}, {"Y0 between 0 and M"}, {EditY0}},
    BadBoxes{"Y0Negative", {{EditY0, "-1"}}, {"Y0 between 0 and M"}, {EditY0}},
    BadBoxes{"AZero", {{EditAcrit, "0"}}, {"A less then or equal to 0"}, {EditAcrit}},
    BadBoxes{"ANegative", {{EditAcrit, "-3"}}, {"A less then or equal to 0"}, {EditAcrit}},
    BadBoxes{"EachRateAndShape",
             {{EditA1, "0"}, {EditA0, "-1"}, {EditC1, "0"}, {EditC0, "-0.5"}},
             {"A1 less then or equal to 0", "A0 less then or equal to 0", "C1 less then or equal to 0",
              "C0 less then or equal to 0"},
             {EditA1, EditA0, EditC1, EditC0}},
    BadBoxes{"BadAAndBadMThenY0AboveTheRejectedM",
             {{EditAcrit, "0"}, {EditM, "-1"}},
             {"A less then or equal to 0", "M less then or equal to 0", "Y0 between 0 and M"},
             {EditAcrit, EditM, EditY0}},
    BadBoxes{"UnconvertedBoxesKeepZeroAndFailTheirRange",
             {{EditAcrit, "abc"}, {EditM, "ten"}},
             {"Ongeldige waarde: abc", "A less then or equal to 0", "Ongeldige waarde: ten",
              "M less then or equal to 0", "Y0 between 0 and M"},
             {EditAcrit, EditAcrit, EditM, EditM, EditY0}},
    BadBoxes{"UnconvertedA1KeepsItsCreationValue", {{EditA1, "x1"}},
             {"Ongeldige waarde: x1"}, {EditA1}},
    BadBoxes{"UnconvertedY0KeepsZero", {{EditY0, ""}}, {"Ongeldige waarde: "}, {EditY0}},
    BadBoxes{"SeparatorAloneReadsZero", {{EditC0, "."}, {EditY0, "."}},
             {"C0 less then or equal to 0"}, {EditC0}},
    BadBoxes{"SpacesAcceptedTabRejected", {{EditAcrit, "  5  "}, {EditM, "\t10"}},
             {"Ongeldige waarde: \t10", "M less then or equal to 0", "Y0 between 0 and M"},
             {EditM, EditM, EditY0}},
    BadBoxes{"ExponentBeyondTheExtendedRange", {{EditAcrit, "1e5000"}},
             {"Ongeldige waarde: 1e5000", "A less then or equal to 0"}, {EditAcrit, EditAcrit}},
    BadBoxes{"TooSmallReadsZero", {{EditAcrit, "1e-400"}}, {"A less then or equal to 0"}, {EditAcrit}}),
    [](const auto& info) { return std::string(info.param.name); });

// The initial texts of C1 and C0 are "0.5". With a comma as separator they do not convert, so both
// values stay 0 and fail their range as well.
TEST(Validation, CommaSeparatorRejectsThePointTextsOfC1AndC0)
{
    RecordingWindow window;
    ModelParameters params;
    params.a1 = 1;
    EXPECT_FALSE(ValidateParameters(window, ",", params));
    EXPECT_EQ(window.notices,
              (std::vector<std::string>{"Ongeldige waarde: 0.5", "C1 less then or equal to 0",
                                        "Ongeldige waarde: 0.5", "C0 less then or equal to 0"}));
    EXPECT_EQ(window.focusMoves, (std::vector<EditBox>{EditC1, EditC1, EditC0, EditC0}));
}

TEST(Validation, ValuesStayAfterAFailedConversionAndY0MeetsThatM)
{
    RecordingWindow window;
    ModelParameters params;
    ASSERT_TRUE(ValidateParameters(window, ".", params));
    EXPECT_EQ(params.M, 10.0);

    // "twelve" leaves M at the 10 of the first call, so a y0 of 7 still fits and the failed
    // conversion is the only notice.
    window.SetBox(EditM, "twelve");
    window.SetBox(EditY0, "7");
    EXPECT_FALSE(ValidateParameters(window, ".", params));
    EXPECT_EQ(window.notices, std::vector<std::string>{"Ongeldige waarde: twelve"});
    EXPECT_EQ(params.M, 10.0);
    EXPECT_EQ(params.y0, 7.0);

    // The window adds to its lists over calls, so the first call's notice has to go before the
    // next comparison.
    window.notices.clear();
    window.SetBox(EditM, "-3"); // converts, so y0 meets the rejected value
    EXPECT_FALSE(ValidateParameters(window, ".", params));
    EXPECT_EQ(window.notices, (std::vector<std::string>{"M less then or equal to 0", "Y0 between 0 and M"}));
    EXPECT_EQ(params.M, -3.0);
}

TEST(Validation, AValueBeyondTheDoubleRangeEndsTheCallWithOverflow)
{
    RecordingWindow window;
    window.SetBox(EditAcrit, "0");
    // 1e400 is too large for a double and throws, whereas 1e5000 in the cases above only gives a
    // notice. A is judged before it and leaves its notice; C1's "junk" comes later and is never
    // reached.
    window.SetBox(EditA0, "1e400");
    window.SetBox(EditC1, "junk");
    ModelParameters params;
    try {
        ValidateParameters(window, ".", params);
        FAIL() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_STREQ(failure.what(), "Floating point overflow");
    }
    EXPECT_EQ(window.notices, std::vector<std::string>{"A less then or equal to 0"});
    EXPECT_EQ(window.focusMoves, std::vector<EditBox>{EditAcrit});
}

// Parameters given as numbers are taken as they are, beside texts read as the boxes are, with
// the same notices in the same order.
TEST(Validation, NumbersAreTakenAsTheyAreBesideTexts)
{
    // The smallest positive double: still above 0, so A accepts it, and any rounding on the way
    // would show.
    const double tiny = 4.9406564584124654e-324;
    struct Case {
        // In the order A, a1, a0, c1, c0, M, y0.
        std::array<ParameterInput, 7> inputs;
        std::vector<std::string> notices;
    };
    const Case cases[] = {
        {{tiny, 1.0, "1", 0.1 + 0.2, "0.5", 10.0, 10.0}, {}},
        {{"abc", 1.0, 1.0, 0.5, 0.5, 10.0, 5.0}, {"Ongeldige waarde: abc", "A less then or equal to 0"}},
        {{std::nan(""), -1.0, 1.0, 0.5, 0.5, 10.0, 10.5},
         {"Ongeldige waarde: nan", "A less then or equal to 0", "A1 less then or equal to 0", "Y0 between 0 and M"}},
        {{5.0, 1.0, 1.0, 0.5, 0.5, HUGE_VAL, 5.0}, {"Ongeldige waarde: inf", "M less then or equal to 0", "Y0 between 0 and M"}},
    };
    for (const Case& c : cases) {
        RecordingWindow window;
        ModelParameters params;
        EXPECT_EQ(ValidateParameters(c.inputs, window, ".", params), c.notices.empty());
        EXPECT_EQ(window.notices, c.notices);
        if (c.notices.empty()) {
            EXPECT_EQ(params.A, tiny);
            EXPECT_EQ(params.c1, 0.1 + 0.2);
        }
    }
}

} // namespace
} // namespace torvale
