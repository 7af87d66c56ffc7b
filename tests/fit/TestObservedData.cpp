/*
 * Pins how a table of reaction times, read as CSV text or handed over as columns, turns into
 * participants with their series, gaps and counts, or into an error that names line and column.
 * Both readers return a variant, and std::get throws on the alternative it does not hold, which is
 * why the checks of holds_alternative are ASSERTs that end the test. Accepted tables are compared
 * without tolerance and refused ones by the whole text of Describe, so new wording in the reader
 * fails here too. The tests share no state beyond the Read helper and can run in any order.
 */
#include "ObservedData.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <tuple>

namespace torvale::fit {
namespace {

// The default Columns looks for participant, series and reaction_time under those names and does
// without the first two where they are absent. A test passes its own Columns to rename them or to
// ask for trial, condition or correct.
std::variant<ObservedData, InputError> Read(const std::string& text, Columns columns = {})
{
    std::istringstream in(text);
    return ReadObservedData(in, columns);
}

TEST(ObservedData, ParticipantsInOrderOfFirstAppearanceAndSeriesWhereTheValueChanges)
{
    // A row is compared with the last row of its own participant, not with the row above it: a's
    // 1e1 joins a's 7 although rows of b lie between. b goes from series 1 to 2 and back to 1, and
    // the return opens a third series {10.25} instead of extending {5.5, 6}. The quoted "b" is the
    // same name as the bare one.
    const auto read = Read("participant,series,reaction_time\n"
                           "b,1,5.5\nb,1,6\na,1,7\nb,2,8\n\"b\",2,9\na,1,1e1\nb,1,10.25\n");
    // The text after << is evaluated only when the assertion fails, so taking the InputError here
    // cannot throw on a good read.
    ASSERT_TRUE(std::holds_alternative<ObservedData>(read)) << std::get<InputError>(read).Describe("data");
    const auto& p = std::get<ObservedData>(read).participants;
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].name, "b");
    EXPECT_EQ(p[0].series, (std::vector<std::vector<double>>{{5.5, 6}, {8, 9}, {10.25}}));
    EXPECT_EQ(p[1].name, "a");
    EXPECT_EQ(p[1].series, (std::vector<std::vector<double>>{{7, 10}}));
    EXPECT_EQ(p[0].Reactions(), 5u);
}

TEST(ObservedData, WithoutParticipantOrSeriesColumnsAllIsOneSeriesOfParticipantOne)
{
    // Also covers CRLF line ends and spaces around a header name or a number: " 5 " reads as 5.
    const auto read = Read("reaction_time, other\r\n 5 ,x\r\n6.5,y\r\n\r\n\r\n"); // empty lines at the end are no data
    ASSERT_TRUE(std::holds_alternative<ObservedData>(read));
    const auto& p = std::get<ObservedData>(read).participants;
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].name, "1");
    EXPECT_EQ(p[0].series, (std::vector<std::vector<double>>{{5, 6.5}}));
}

// Trials without a time (empty, NA, NaN, as R, pandas and numpy write them) split a series into
// pieces, each with the trials before it; those after a series' last time are only counted.
TEST(ObservedData, TrialsWithoutATimeSplitTheSeriesAndAreCounted)
{
    // Participant a's series 1 runs 5, NA, 6, 7, empty, nan, 8, NA and its series 2 runs na, 9.
    // The three rows of b and c cover a quoted empty time, which counts as missing like a bare
    // one, and a participant with nothing missing.
    const auto read = Read("participant,series,reaction_time\n"
                           "a,1,5\na,1,NA\na,1,6\na,1,7\na,1,\na,1,nan\na,1,8\na,1,NA\na,2,na\na,2,9\n"
                           "b,1,\"\"\nb,1,4\nc,1,3\n");
    ASSERT_TRUE(std::holds_alternative<ObservedData>(read)) << std::get<InputError>(read).Describe("data");
    const auto& p = std::get<ObservedData>(read).participants;
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].series, (std::vector<std::vector<double>>{{5}, {6, 7}, {8}, {9}}));
    // One gap per piece, in the order of series: the flag says whether the piece continues the
    // series of the piece before it, the number how many trials without a time come directly
    // before it. {true, 2} stands for the empty and nan trials ahead of 8, {false, 1} for the na
    // that opens series 2.
    EXPECT_EQ(p[0].gaps, (std::vector<Gap>{{false, 0}, {true, 1}, {true, 2}, {false, 1}}));
    // 1 before 6, 2 before 8, 1 after 8 and 1 before 9. The one after 8 ends series 1 and so
    // appears in no gap, which makes this total larger than the 4 that the gaps add up to.
    EXPECT_EQ(p[0].missing, 5u);
    EXPECT_EQ(p[0].Reactions(), 5u);
    // Pieces of a split series count once here: four pieces, but two series in the file.
    EXPECT_EQ(p[0].SeriesRead(), 2u);
    EXPECT_EQ(p[1].series, (std::vector<std::vector<double>>{{4}}));
    EXPECT_EQ(p[1].gaps, (std::vector<Gap>{{false, 1}}));
    EXPECT_EQ(p[1].missing, 1u);
    EXPECT_TRUE(p[2].gaps.empty()); // no trial without a time: no gaps at all
    EXPECT_EQ(p[2].missing, 0u);

    // Where trials are numbered, a number skipped is a trial without a time too.
    const auto numbered = Read("series,trial,reaction_time\n1,2,5\n1,3,6\n1,6,7\n1,7,NA\n1,8,8\n2,1,9\n2,3,4\n",
                               {.trial = "trial"});
    ASSERT_TRUE(std::holds_alternative<ObservedData>(numbered)) << std::get<InputError>(numbered).Describe("data");
    const Participant& q = std::get<ObservedData>(numbered).participants.at(0);
    EXPECT_EQ(q.series, (std::vector<std::vector<double>>{{5, 6}, {7}, {8}, {9}, {4}}));
    EXPECT_EQ(q.gaps, (std::vector<Gap>{{false, 1}, {true, 2}, {true, 1}, {false, 0}, {true, 1}}));
    EXPECT_EQ(q.missing, 5u);
    EXPECT_EQ(q.SeriesRead(), 2u);
}

// Each participant is read per condition, in order of first appearance; a change of condition
// starts a new series, even where the series column does not change, so blocks of conditions
// within one series are never spliced together.
TEST(ObservedData, ConditionsSplitParticipantsAndStartNewSeries)
{
    // The speed row with 8 still lies in block 1, but the accuracy row before it ended a's run of
    // speed, so 8 must not join {5, 6}. In a's accuracy entry it is the change from block 1 to 2
    // that separates 7 from 4 and 3.
    const auto read = Read("participant,block,condition,reaction_time,correct\n"
                           "a,1,speed,5,1\na,1,speed,6,0\na,1,accuracy,7,1\na,1,speed,8,1\n"
                           "b,1,accuracy,9,1\na,2,accuracy,4,1\na,2,accuracy,3,1\n",
                           {.series = "block", .seriesNamed = true, .condition = "condition"});
    ASSERT_TRUE(std::holds_alternative<ObservedData>(read)) << std::get<InputError>(read).Describe("data");
    const auto& p = std::get<ObservedData>(read).participants;
    ASSERT_EQ(p.size(), 3u);
    const std::vector<std::tuple<std::string, std::string, std::vector<std::vector<double>>>> expected = {
        {"a", "speed", {{5, 6}, {8}}}, {"a", "accuracy", {{7}, {4, 3}}}, {"b", "accuracy", {{9}}}};
    // Indexing p by the length of expected relies on the assertion above that both hold three
    // entries.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(p[i].name, std::get<0>(expected[i]));
        EXPECT_EQ(p[i].condition, std::get<1>(expected[i]));
        EXPECT_EQ(p[i].series, std::get<2>(expected[i]));
    }
    EXPECT_EQ(p[1].Label(), "a, condition accuracy");

    // A condition that is asked for must have its column, and a field of blanks counts as empty,
    // so neither case falls back to reading without conditions.
    for (const auto& [text, error] : std::vector<std::pair<std::string, std::string>>{
             {"reaction_time\n5\n", "data:1: no column 'condition'"},
             {"reaction_time,condition\n5,x\n6, \n", "data:3: column 2 (condition): the condition is empty"}}) {
        const auto bad = Read(text, {.condition = "condition"});
        ASSERT_TRUE(std::holds_alternative<InputError>(bad)) << text;
        EXPECT_EQ(std::get<InputError>(bad).Describe("data"), error);
    }
}

// A named column of correctness counts the errors, each participant's own; times are kept.
TEST(ObservedData, ErrorsAreCountedFromACorrectnessColumn)
{
    // Both spellings are mixed on purpose: a's 0 and FALSE make two errors, 1 and true make none.
    // Participant b has just NA and an empty field, which still leaves a count of 0.
    const auto read = Read("participant,reaction_time,correct,stimulus\n"
                           "a,5,1,x\na,6,0,y\na,7,FALSE,x\na,8,true,y\nb,9,NA,x\nb,4,,y\n",
                           {.correct = "correct"});
    ASSERT_TRUE(std::holds_alternative<ObservedData>(read)) << std::get<InputError>(read).Describe("data");
    const auto& p = std::get<ObservedData>(read).participants;
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].errors, 2u);
    EXPECT_EQ(p[0].Reactions(), 4u);
    EXPECT_EQ(p[1].errors, 0u); // unknown is no error
    // The one row has 0 for correct, so a count here would show that the column was read without
    // being asked for.
    EXPECT_FALSE(std::get<ObservedData>(Read("reaction_time,correct\n5,0\n")).participants[0].errors); // not named
    for (const auto& [text, error] : std::vector<std::pair<std::string, std::string>>{
             {"reaction_time\n5\n", "data:1: no column 'correct'"},
             {"reaction_time,correct\n5,1\n6,yes\n", "data:3: column 2 (correct): 'yes' is not 1 or 0 (true or false)"}}) {
        const auto bad = Read(text, {.correct = "correct"});
        ASSERT_TRUE(std::holds_alternative<InputError>(bad)) << text;
        EXPECT_EQ(std::get<InputError>(bad).Describe("data"), error);
    }
}

// What spreadsheets and pandas write: a byte-order mark, quoted names with line breaks, other
// columns that share a name.
// One byte-order mark, or two where a file was joined or converted twice: either way the first
// column keeps its name, so participants are not merged into one.
TEST(ObservedData, ByteOrderMarkAndQuotedLineBreaksAreRead)
{
    for (const std::string marks : {"\xEF\xBB\xBF", "\xEF\xBB\xBF\xEF\xBB\xBF"}) {
        // The mark is three bytes in UTF-8, so a failure is labelled with 1 or 2 marks.
        SCOPED_TRACE(marks.size() / 3);
        // Two columns named x are accepted because neither is read; a repeated name is an error
        // for a column in use, as BadInputNamesItsLineAndColumn shows for reaction_time and
        // participant.
        const auto read = Read(marks + "participant,reaction_time,x,x\n\"two\r\nlines\",5,,\n\"two\r\nlines\",6,,\nb,7,,\n");
        ASSERT_TRUE(std::holds_alternative<ObservedData>(read)) << std::get<InputError>(read).Describe("data");
        const auto& p = std::get<ObservedData>(read).participants;
        ASSERT_EQ(p.size(), 2u);
        EXPECT_EQ(p[0].name, "two\r\nlines"); // the field's own line break, as it stands
        EXPECT_EQ(p[0].series, (std::vector<std::vector<double>>{{5, 6}}));
        EXPECT_EQ(p[1].name, "b");
    }
}

TEST(ObservedData, TheBatchSimulatorsCsvIsValidInput)
{
    // The columns that the reader does not ask for are skipped, and without a participant column
    // both series belong to one participant.
    const auto read = Read("series,reaction,reaction_time,stationary_mean,start_level,carry_level,passes\n"
                           "1,1,13.860995849941137,10,5,1.1390041500588648,5\n"
                           "1,2,10.193674389047739,10,1.1390041500588648,0.94532976101112443,6\n"
                           "2,1,14.853568519416099,10,5,0.14643148058390065,3\n");
    ASSERT_TRUE(std::holds_alternative<ObservedData>(read));
    const auto& p = std::get<ObservedData>(read).participants;
    ASSERT_EQ(p.size(), 1u);
    ASSERT_EQ(p[0].series.size(), 2u);
    // Seventeen significant digits identify a double, so the parsed value has to equal the literal
    // exactly; a parser that rounds differently in the last bit fails here.
    EXPECT_EQ(p[0].series[0][1], 10.193674389047739);
}

// A table handed over as columns (numbers where a program has them) reads as the same table
// written to a file, faults named by row (line r + 2) and column.
TEST(ObservedData, ColumnsHandedOverAsValuesReadAsTheirFile)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Columns columns{.trial = "trial", .condition = "condition", .correct = "correct"};
    // Text and number columns are mixed. Participant and condition together give three entries, in
    // the order a with x, b with x, a with y. NaN plays the part of an empty field: no time in
    // reaction_time, unknown in correct.
    const std::vector<ColumnValues> table = {
        {"participant", std::vector<std::string>{"a", "a", "a", "b", "a", "a"}},
        {"condition", std::vector<std::string>{"x", "x", "x", "x", "y", "y"}},
        {"trial", std::vector<double>{1, 2, 4, 1, 1, 2}},
        {"reaction_time", std::vector<double>{5.5, nan, 7.25, 9, 4, 0.1}},
        {"correct", std::vector<double>{1, 0, nan, 1, 1, 0}},
    };
    const auto fromColumns = ObservedDataFromColumns(table, columns);
    // The same rows as text, with NaN written as NA for the time and as an empty field for
    // correct, so that both spellings have to agree with the number.
    const auto fromFile = Read("participant,condition,trial,reaction_time,correct\n"
                               "a,x,1,5.5,1\na,x,2,NA,0\na,x,4,7.25,\nb,x,1,9,1\na,y,1,4,1\na,y,2,0.1,0\n",
                               columns);
    ASSERT_TRUE(std::holds_alternative<ObservedData>(fromColumns)) << std::get<InputError>(fromColumns).Describe("data");
    const auto& p = std::get<ObservedData>(fromColumns).participants;
    const auto& q = std::get<ObservedData>(fromFile).participants;
    ASSERT_EQ(p.size(), 3u);
    // Has to hold before the loop, which indexes q by the size of p.
    ASSERT_EQ(p.size(), q.size());
    for (std::size_t i = 0; i < p.size(); ++i) {
        EXPECT_EQ(p[i].Label(), q[i].Label());
        EXPECT_EQ(p[i].series, q[i].series);
        EXPECT_EQ(p[i].gaps, q[i].gaps);
        EXPECT_EQ(p[i].missing, q[i].missing);
        EXPECT_EQ(p[i].errors, q[i].errors);
    }
    EXPECT_EQ(p[0].missing, 2u); // trial 2 without a time, trial 3 skipped
    // The error is trial 2, which has no time: correctness is counted even where the reaction time
    // is missing.
    EXPECT_EQ(p[0].errors, 1u);

    // These two fix whether a column holds texts or numbers, which a bare braced list inside the
    // table below would leave open.
    const auto texts = [](std::vector<std::string> values) { return ColumnValues::Values(std::move(values)); };
    const auto numbers = [](std::vector<double> values) { return ColumnValues::Values(std::move(values)); };
    const struct {
        std::vector<ColumnValues> table;
        std::string error;
    } faults[] = {
        {{{"reaction_time", numbers({5, -3})}}, "data:3: column 1 (reaction_time): the reaction time -3 is not a positive number"},
        {{{"reaction_time", numbers({5, std::numeric_limits<double>::infinity()})}},
         "data:3: column 1 (reaction_time): the reaction time inf is not a positive number"},
        {{{"reaction_time", texts({"5", "abc"})}}, "data:3: column 1 (reaction_time): 'abc' is not a number"},
        {{{"participant", texts({"p", ""})}, {"reaction_time", numbers({5, 6})}},
         "data:3: column 1 (participant): the participant is empty"},
        {{{"reaction_time", numbers({5, 6})}, {"trial", numbers({1, 2.5})}},
         "data:3: column 2 (trial): '2.5' is not a trial number (1, 2, ... within each series)"},
        {{{"reaction_time", numbers({5, 6})}, {"correct", numbers({1, 2})}},
         "data:3: column 2 (correct): '2' is not 1 or 0 (true or false)"},
        {{{"reaction_time", numbers({5, 6})}, {"trial", numbers({1})}}, "data:1: column 2 (trial): the columns differ in length"},
        {{{"reaction_time", numbers({5})}, {"reaction_time", numbers({6})}}, "data:1: columns 1 and 2 are both named 'reaction_time'"},
        {{{"time", numbers({5})}}, "data:1: no column 'reaction_time' in the header row, which reads as 'time'"},
        {{{"reaction_time", numbers({nan})}}, "data:2: no reaction times"},
    };
    for (const auto& f : faults) {
        // Trial and correct are asked for only where the second column bears that name, since
        // asking for an absent column is an error of its own and would hide the one under test.
        // The size is checked first because some tables have a single column.
        const auto read = ObservedDataFromColumns(f.table, {.trial = f.table.size() > 1 && f.table[1].name == "trial" ? "trial" : "",
                                                            .correct = f.table.size() > 1 && f.table[1].name == "correct" ? "correct" : ""});
        ASSERT_TRUE(std::holds_alternative<InputError>(read)) << f.error;
        EXPECT_EQ(std::get<InputError>(read).Describe("data"), f.error);
    }
}

TEST(ObservedData, BadInputNamesItsLineAndColumn)
{
    const struct {
        std::string text;
        // An absent participant or series column is an error once its Named flag is set; under the
        // default it is simply done without.
        Columns columns;
        // The hint at a decimal comma appears where the surplus field is a number, as in "5,25",
        // and not for "5,x". Trial numbers must rise within a series, and by at most 100000: from
        // 1 to 100002 is a step of 100001. An overlong field is cut in the message and its length
        // given, so a million digits do not flood the output.
        std::string error;
    } cases[] = {
        {"", {}, "data:1: no header row"},
        {"time\n5\n", {}, "data:1: no column 'reaction_time' in the header row, which reads as 'time'"},
        {"reaction_time;participant\n5;p\n", {},
         "data:1: no column 'reaction_time' in the header row, which reads as 'reaction_time;participant' (fields "
         "separated by ';'? this reads comma-separated fields)"},
        {"reaction_time\tparticipant\n5\tp\n", {},
         "data:1: no column 'reaction_time' in the header row, which reads as 'reaction_time\tparticipant' (fields "
         "separated by tabs? this reads comma-separated fields)"},
        {"reaction_time\n5,25\n", {}, "data:2: 2 fields where the header has 1 (a decimal comma? numbers take '.', and ',' separates fields)"},
        {"reaction_time\n5\n\n6\n", {}, "data:3: an empty line among the data: a reaction time is missing"},
        {"\xEF\xBB\xBFparticipant,reaction_time\np,5\n\xEF\xBB\xBFparticipant,reaction_time\nq,6\n", {},
         "data:3: a byte-order mark among the data (files joined? only a file's start may have one)"},
        {"series,reaction_time\n1,5\n\xEF\xBB\xBF" "1,6\n", {},
         "data:3: a byte-order mark among the data (files joined? only a file's start may have one)"},
        {"reaction_time\n5\n", {.participant = "subject", .participantNamed = true}, "data:1: no column 'subject'"},
        {"reaction_time\n5\n", {.series = "block", .seriesNamed = true}, "data:1: no column 'block'"},
        {"reaction_time\n", {}, "data:1: no reaction times"},
        {"participant,reaction_time\np,5\np,abc\n", {}, "data:3: column 2 (reaction_time): 'abc' is not a number"},
        {"participant,reaction_time\np,5,1\n", {}, "data:2: 3 fields where the header has 2 (a decimal comma? numbers take '.', and ',' separates fields)"},
        {"participant,reaction_time\np,5,x\n", {}, "data:2: 3 fields where the header has 2"},
        {"participant,reaction_time\np,0\n", {}, "data:2: column 2 (reaction_time): the reaction time 0 is not a positive number"},
        {"participant,reaction_time\np,-3\n", {}, "data:2: column 2 (reaction_time): the reaction time -3 is not a positive number"},
        {"participant,reaction_time\np,inf\n", {}, "data:2: column 2 (reaction_time): the reaction time inf is not a positive number"},
        {"participant,reaction_time\np,1e999\n", {}, "data:2: column 2 (reaction_time): '1e999' lies beyond the range of a 64-bit real"},
        {"participant,reaction_time\np,NA\np,\n", {}, "data:3: no reaction times"},
        {"participant,reaction_time\n ,5\n", {}, "data:2: column 1 (participant): the participant is empty"},
        {"participant,reaction_time\n\"p,5\n", {}, "data:2: a quote is not closed"},
        {"reaction_time\n5 ,x\n", {}, "data:2: 2 fields where the header has 1"},
        {"reaction_time\n5 5\n", {}, "data:2: column 1 (reaction_time): '5 5' is not a number"},
        {"reaction_time\n5,x\n\n5,\n", {}, "data:2: 2 fields where the header has 1"},
        {"reaction_time\n\"5\"\n\"N/A\"\n", {}, "data:3: column 1 (reaction_time): 'N/A' is not a number"},
        {"reaction_time,participant,reaction_time\n5,p,6\n", {}, "data:1: columns 1 and 3 are both named 'reaction_time'"},
        {"participant,reaction_time,participant\np,5,q\n", {}, "data:1: columns 1 and 3 are both named 'participant'"},
        {"reaction_time\n" + std::string(1000000, '7') + "x\n", {},
         "data:2: column 1 (reaction_time): '7777777777777777777777777777777777777777... (1000001 characters)' is not a number"},
        {"participant,reaction_time\n\"a\nb\",5\n\"c,x\n", {}, "data:4: a quote is not closed"},
        {"reaction_time\n5\n", {.trial = "trial"}, "data:1: no column 'trial'"},
        {"reaction_time,trial\n5,1\n6,x\n", {.trial = "trial"},
         "data:3: column 2 (trial): 'x' is not a trial number (1, 2, ... within each series)"},
        {"reaction_time,trial\n5,0\n", {.trial = "trial"},
         "data:2: column 2 (trial): '0' is not a trial number (1, 2, ... within each series)"},
        {"reaction_time,trial\n5,2\n6,2\n", {.trial = "trial"}, "data:3: column 2 (trial): trial 2 comes after trial 2 of its series"},
        {"reaction_time,trial\n5,1\n6,100002\n", {.trial = "trial"},
         "data:3: column 2 (trial): trial 100002 comes more than 100000 trials after trial 1 of its series"},
    };
    for (const auto& c : cases) {
        const auto read = Read(c.text, c.columns);
        // Ends the test at the first text that is wrongly accepted, while a mere difference in
        // wording below lets the remaining cases run.
        ASSERT_TRUE(std::holds_alternative<InputError>(read)) << c.text;
        EXPECT_EQ(std::get<InputError>(read).Describe("data"), c.error) << c.text;
    }
}

} // namespace
} // namespace torvale::fit
