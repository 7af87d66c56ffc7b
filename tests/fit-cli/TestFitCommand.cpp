/*
 * Runs the built fit command through a shell, as a user would, and checks what comes back: exit
 * status, standard output and standard error. Data reach the command as CSV files in the temporary
 * folder, either typed out in the test or simulated from known parameters, so that counts and some
 * estimates can be foretold. The checks rest on three statuses: 0 when the fits were made, 1 when
 * a participant was refused or an output could not be written, 2 when the options or the input
 * make no sense. Runs with a fixed seed are compared byte for byte across thread counts and across
 * two ways of writing the same data.
 */
#include "RunCommand.h"
#include "SimulateLike.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using torvale::testing::Outcome;

// The arguments are pasted into a shell command line unquoted. That is what lets a test pass a
// redirection such as "< file" or ">/dev/full" among them, and it means that a path with a space
// would be split.
Outcome RunProgram(const std::string& arguments)
{
    return torvale::testing::RunCommand(std::string(TORVALE_FIT) + " " + arguments);
}

// Writes the text under a fixed name in the temporary folder, replacing what an earlier run left
// there. Tests may run side by side, so each file name must belong to one test alone.
std::string WriteFile(const std::string& name, const std::string& text)
{
    const auto path = std::filesystem::temp_directory_path() / name;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the command is started on it.
    std::ofstream(path) << text;
    return path.string();
}

// Two participants of four series of 50, simulated at the window's initial parameters.
std::string TwoParticipants()
{
    // The parameters below stand in the order A, a1, a0, c1, c0, M, y0. Several tests count on the
    // sizes: 4 series of 50 make 200 reactions for each name.
    std::string text = "participant,series,reaction_time\n";
    for (const std::string name : {"anna", "bert"}) {
        // Each name has its own seed, so the two share their parameters but not their times.
        const auto series = torvale::fit::SimulateLike({5, 1, 1, 0.5, 0.5, 10, 5}, {50, 50, 50, 50},
                                                       name == "anna" ? 7 : 8, 1'000'000);
        for (std::size_t s = 0; s < series->size(); ++s)
            for (const double t : (*series)[s]) {
                // The longest row fits with room to spare: 7 characters of "anna,4,", at most 24
                // of number, the newline and the closing null make 33.
                char row[64];
                // 17 significant digits bring a double back exactly when it is read again. Ties
                // between reaction times therefore survive the file, and the fit of A depends on
                // them.
                std::snprintf(row, sizeof row, "%s,%zu,%.17g\n", name.c_str(), s + 1, t);
                text += row;
            }
    }
    return text;
}

// The run on one thread is the reference, and the run on two must give the same bytes. The order
// of the rows and the last digit of every number are thus held fixed, with and without the
// bootstrap.
TEST(FitCommand, EstimatesAreTheSameOnOneAndTwoThreads)
{
    const std::string file = WriteFile("torvale-fit-two.csv", TwoParticipants());
    const Outcome one = RunProgram("--seed 3 --csv --threads 1 " + file);
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.err, "");
    const Outcome two = RunProgram("--seed 3 --csv --threads 2 " + file);
    EXPECT_EQ(two.out, one.out);
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the output begins with the header and Anna's row; numbers after her count are left open.
    EXPECT_EQ(one.out.rfind("participant,reactions,A,a1,a0,c1,c0,M,y0,stationary_mean,distance,evaluations,"
                            "loglik_exgauss,aic_exgauss,loglik_lognormal,aic_lognormal,loglik_wald,aic_wald,misfit,status\nanna,200,", 0),
              0u)
        << one.out;
    EXPECT_NE(one.out.find("\nbert,200,"), std::string::npos);

    // the bootstrap's refits are spread over the threads too
    const Outcome booted = RunProgram("--seed 3 --csv --bootstrap 2 --threads 1 " + file);
    ASSERT_EQ(booted.status, 0) << booted.err;
    EXPECT_EQ(RunProgram("--seed 3 --csv --bootstrap 2 --threads 2 " + file).out, booted.out);
    // The bootstrap adds a lower and an upper bound for each of the seven parameters, 14 columns,
    // between evaluations and the standard distributions. The refused rows tested below count on
    // that 14.
    EXPECT_EQ(booted.out.substr(0, booted.out.find('\n')),
              "participant,reactions,A,a1,a0,c1,c0,M,y0,stationary_mean,distance,evaluations,"
              "A_lo,A_hi,a1_lo,a1_hi,a0_lo,a0_hi,c1_lo,c1_hi,c0_lo,c0_hi,M_lo,M_hi,y0_lo,y0_hi,"
              "loglik_exgauss,aic_exgauss,loglik_lognormal,aic_lognormal,loglik_wald,aic_wald,misfit,status");
    EXPECT_NE(booted.out.find(",converged\n"), std::string::npos);
    EXPECT_NE(booted.out.find(",10,10,"), std::string::npos); // a held parameter's bounds are its value

    // Without --csv the same fit is written as a report. M was not freed, so it is shown as held
    // at 10 and the note on a free M must be absent.
    const Outcome report = RunProgram("--seed 3 --threads 2 " + file);
    EXPECT_NE(report.out.find("participant anna  (200 reactions in 4 series)"), std::string::npos) << report.out;
    EXPECT_NE(report.out.find("  M                 10            held"), std::string::npos);
    EXPECT_EQ(report.out.find("M free"), std::string::npos);
}

// Every case must end with status 2 and an empty standard output. The messages are compared whole,
// so a change of wording in the command needs the same change here.
TEST(FitCommand, BadInputAndOptionsEndWithStatusTwoAndTheirPlace)
{
    const std::string noColumn = WriteFile("torvale-fit-bad1.csv", "time\n5\n");
    const std::string notNumber = WriteFile("torvale-fit-bad2.csv", "reaction_time\n5\nfast\n");
    // The file x.csv is not written by this test: the fault in the option has to be reported
    // first, without a word about the file.
    const struct {
        std::string arguments;
        std::string err;
    } cases[] = {
        {noColumn, "torvale-fit: " + noColumn + ":1: no column 'reaction_time' in the header row, which reads as 'time'\n"},
        {"< " + notNumber, "torvale-fit: standard input:3: column 1 (reaction_time): 'fast' is not a number\n"},
        {"--participant-column who " + notNumber, "torvale-fit: " + notNumber + ":1: no column 'who'\n"},
        {"/nonexistent/data.csv", "torvale-fit: cannot read '/nonexistent/data.csv': No such file or directory\n"},
        {"--fix A=abc x.csv", "torvale-fit: Ongeldige waarde: abc\nTry 'torvale-fit --help'.\n"},
        {"--fix A=0 x.csv", "torvale-fit: A less then or equal to 0\nTry 'torvale-fit --help'.\n"},
        {"--fix q=1 x.csv", "torvale-fit: option '--fix' takes NAME=VALUE with NAME one of A a1 a0 c1 c0 M y0\n"
                            "Try 'torvale-fit --help'.\n"},
        {"--speed 2", "torvale-fit: unknown option '--speed'\nTry 'torvale-fit --help'.\n"},
        {"a.csv b.csv", "torvale-fit: more than one file: 'a.csv' and 'b.csv'\nTry 'torvale-fit --help'.\n"},
        {"--shared a1 x.csv", "torvale-fit: option '--shared' needs --condition-column: the conditions to fit together\n"
                              "Try 'torvale-fit --help'.\n"},
        {"--condition-column c --shared a1 x.csv",
         "torvale-fit: option '--shared' needs --method likelihood\nTry 'torvale-fit --help'.\n"},
        {"--condition-column c --method likelihood --shared a1,M x.csv",
         "torvale-fit: option '--shared' takes parameter names separated by commas, from A a1 a0 c1 c0 y0\n"
         "Try 'torvale-fit --help'.\n"},
        {"--condition-column c " + notNumber, "torvale-fit: " + notNumber + ":1: no column 'c'\n"},
    };
    for (const auto& c : cases) {
        const Outcome run = RunProgram("--seed 1 " + c.arguments);
        EXPECT_EQ(run.status, 2) << c.arguments;
        EXPECT_EQ(run.err, c.err) << c.arguments;
        EXPECT_EQ(run.out, "") << c.arguments;
    }
}

// Opening /dev/full succeeds and writing to it fails as on a full disk, so the command must notice
// the failed write itself. Standard error is not redirected and still carries the message.
TEST(FitCommand, OutputThatCannotBeWrittenEndsWithStatusOne)
{
    const std::string file = WriteFile("torvale-fit-small.csv", "reaction_time\n5\n5\n7.5\n9\n12\n6\n");
    const Outcome run = RunProgram("--seed 1 --csv " + file + " >/dev/full");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "torvale-fit: cannot write the output: No space left on device\n");
}

// Participants whose data the fit refuses get a row (and a report) saying why, with no numbers;
// the others are fitted; the exit status is 1. The likelihood with M free is refused for all.
TEST(FitCommand, ARefusedParticipantGetsItsRowAndTheOthersAreFitted)
{
    // Three cases around the limit of 6 free parameters, the seven less the held M. "good" has 6
    // reactions and is fitted, "lone" has 1 and is refused for its number, and "same" has 7,
    // enough by count, so that it is refused for its equal times instead.
    const std::string data = WriteFile("torvale-fit-refused.csv", "participant,reaction_time\ngood,5\ngood,5\ngood,7.5\n"
                                                                "good,9\ngood,12\ngood,6\nlone,6\nsame,4\nsame,4\nsame,4\nsame,4\n"
                                                                "same,4\nsame,4\nsame,4\n");
    const Outcome csv = RunProgram("--seed 1 --csv --bootstrap 2 " + data);
    EXPECT_EQ(csv.status, 1) << csv.err;
    // Every number empty: the parameters, stationary mean and distance, the intervals, the
    // standard distributions' columns and the misfits.
    EXPECT_NE(csv.out.find("\nlone,1" + std::string(7 + 2, ',') + ",0" + std::string(14 + 7, ',')
                           + ",\"refused: 1 reaction, too few to fit 6 free parameters\"\n"),
              std::string::npos)
        << csv.out;
    EXPECT_NE(csv.out.find(",\"refused: every reaction time is the same, which leaves nothing to fit\"\n"), std::string::npos)
        << csv.out;
    EXPECT_NE(csv.out.find("\ngood,6,"), std::string::npos) << csv.out;
    EXPECT_NE(csv.out.find("; only 6 reactions, fewer than 100: the estimates are rough\"\n"), std::string::npos) << csv.out;
    // The reason goes to standard error as well as into the row, so it is still seen when the
    // output is sent to a file.
    EXPECT_NE(csv.err.find("torvale-fit: participant lone: refused: 1 reaction, too few to fit 6 free parameters\n"),
              std::string::npos)
        << csv.err;

    const Outcome report = RunProgram("--seed 1 " + data);
    EXPECT_EQ(report.status, 1);
    EXPECT_NE(report.out.find("participant lone  (1 reaction in 1 series)\n  REFUSED: 1 reaction, too few to fit 6 free "
                              "parameters; nothing was fitted\n"),
              std::string::npos)
        << report.out;

    // The options themselves are refused here, not one participant's data: the status is 2 rather
    // than 1, and the message names no participant.
    const Outcome free = RunProgram("--seed 1 --method likelihood --free M " + data);
    EXPECT_EQ(free.status, 2);
    EXPECT_EQ(free.err, "torvale-fit: the likelihood needs M held, since scaling the levels changes no reaction time\n");
}

// Trials without a time (NA, or a trial number skipped) are counted apart from the reactions; the
// features start a new series after each, the likelihood carries the level through them.
TEST(FitCommand, TrialsWithoutATimeAreCountedApart)
{
    // Anna's rows 5, 15, ... 195 lose their time, 20 of 200, which leaves the 180 expected below.
    // Bert's rows stay whole as a control.
    std::string text = TwoParticipants();
    std::size_t row = 0;
    // The newline in the search ties the name to the start of a row. The first row is found too,
    // because the header line ends with one.
    for (std::size_t at = text.find("\nanna,"); at != std::string::npos; at = text.find("\nanna,", at + 1))
        if (++row % 10 == 5) {
            // Steps over two commas to the time. In "\nanna,1,5.3" with the newline at 0, the
            // commas are at 5 and 7, so the time starts at 8.
            const std::size_t time = text.find(',', text.find(',', at + 1) + 1) + 1;
            text.replace(time, text.find('\n', time) - time, "NA");
        }
    const std::string file = WriteFile("torvale-fit-missing.csv", text);
    const Outcome csv = RunProgram("--seed 3 --csv " + file);
    ASSERT_EQ(csv.status, 0) << csv.err;
    EXPECT_NE(csv.out.find("\nanna,180,"), std::string::npos) << csv.out;
    EXPECT_NE(csv.out.find("\nbert,200,"), std::string::npos) << csv.out;
    const Outcome features = RunProgram("--seed 3 " + file);
    EXPECT_NE(features.out.find("participant anna  (180 reactions in 4 series, 20 trials without a time: the features "
                                "start a new series after each)\n"),
              std::string::npos)
        << features.out;
    EXPECT_NE(features.out.find("participant bert  (200 reactions in 4 series)\n"), std::string::npos);
    // The same trials left out of a file that numbers them: the same fit.
    std::string numbered = "participant,series,trial,reaction_time\n";
    // Starts again from the untouched rows, since the text above already has its NA entries.
    std::istringstream rows(TwoParticipants());
    std::string line, series;
    std::getline(rows, line);
    for (std::size_t trial = 0, row = 0; std::getline(rows, line);) {
        // The second comma parts the row: "anna,1,5.3" gives "anna,1" as the key of the series and
        // ",5.3" as the rest, and the trial number goes between them.
        const std::size_t name = line.find(','), number = line.find(',', name + 1);
        const std::string thisSeries = line.substr(0, number);
        // The number advances before a row may be skipped, so a dropped trial leaves a gap: 4 is
        // followed by 6. Numbering after the skip would close the gap and hide the missing trial.
        trial = thisSeries == series ? trial + 1 : 1;
        series = thisSeries;
        // The name is tested first, so the counter moves on Anna's rows only and picks the same
        // ones as above. With 50 trials to a series these are trials 5, 15, 25, 35 and 45, never
        // the last, whose absence would leave no gap.
        if (line.starts_with("anna,") && ++row % 10 == 5)
            continue;
        numbered += thisSeries + "," + std::to_string(trial) + line.substr(number) + "\n";
    }
    const Outcome byNumber = RunProgram("--seed 3 --csv --trial-column trial "
                                        + WriteFile("torvale-fit-numbered.csv", numbered));
    ASSERT_EQ(byNumber.status, 0) << byNumber.err;
    // The whole output must agree, so a gap in the numbers and an NA have to be treated alike
    // throughout the fit.
    EXPECT_EQ(byNumber.out, csv.out);

    // With M held by default, the fixed values leave A and a0 to be estimated. The header line of
    // this report must lack the remark on new series, which belongs to the features.
    const Outcome likelihood = RunProgram("--method likelihood --seed 3 --fix a1=1 --fix c1=0.5 --fix c0=0.5 "
                                          "--fix y0=5 --lapse-share 0.001 " + file);
    ASSERT_EQ(likelihood.status, 0) << likelihood.err;
    EXPECT_NE(likelihood.out.find("participant anna  (180 reactions in 4 series, 20 trials without a time)\n"),
              std::string::npos)
        << likelihood.out;
}

// Two conditions of one participant, alike in every parameter: each fitted on its own, then
// together with a1, a0 and y0 in common, which the data do not reject.
TEST(FitCommand, ConditionsAreFittedApartAndTogether)
{
    std::string text = TwoParticipants();
    // Only the header line is replaced here. The loop below then puts the condition in the rows:
    // "\nanna,1," becomes "\np,slow,1,".
    text.replace(0, text.find('\n'), "participant,condition,series,reaction_time");
    for (const auto& [from, to] : {std::pair{"\nanna,", "\np,slow,"}, std::pair{"\nbert,", "\np,fast,"}})
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1))
            text.replace(at, std::string(from).size(), to);
    const std::string file = WriteFile("torvale-fit-conditions.csv", text);
    const std::string options = "--method likelihood --seed 3 --condition-column condition --fix c1=0.5 --fix c0=0.5 "
                                "--lapse-share 0.001 --shared a1,a0,y0 ";
    const Outcome csv = RunProgram(options + "--csv " + file);
    ASSERT_EQ(csv.status, 0) << csv.err;
    std::istringstream lines(csv.out);
    std::string header, slow, fast;
    std::getline(lines, header);
    std::getline(lines, slow);
    std::getline(lines, fast);
    EXPECT_TRUE(header.starts_with("participant,condition,reactions,A,")) << header;
    EXPECT_NE(header.find(",shared,shared_A,shared_a1,shared_a0,shared_c1,shared_c0,shared_M,shared_y0,shared_lapse_share,"
                          "shared_loglik,free_loglik,lr_statistic,lr_df,lr_p,status"),
              std::string::npos)
        << header;
    EXPECT_TRUE(slow.starts_with("p,slow,200,")) << slow;
    EXPECT_TRUE(fast.starts_with("p,fast,200,")) << fast;
    // Both rows name what is shared and carry the same test: 3 degrees (a1, a0 and y0; A is each
    // one's ties, the rest held).
    const auto field = [&header](const std::string& row, const std::string& name) {
        // Looks a value up by the position of its name in the header. Plain splitting at commas is
        // enough because shared names are joined by semicolons, and the status, which may hold
        // quoted commas, is the last column.
        std::vector<std::string> names, values;
        for (auto [text, out] : {std::pair{header, &names}, std::pair{row, &values}}) {
            std::istringstream fields(text);
            for (std::string f; std::getline(fields, f, ',');)
                out->push_back(f);
        }
        // A row too short to reach the column yields "?", which the comparisons with fixed values
        // below would show.
        const auto at = std::find(names.begin(), names.end(), name) - names.begin();
        return static_cast<std::size_t>(at) < values.size() ? values[static_cast<std::size_t>(at)] : std::string("?");
    };
    for (const char* name : {"shared", "shared_loglik", "free_loglik", "lr_statistic", "lr_df", "lr_p"})
        EXPECT_EQ(field(slow, name), field(fast, name)) << name;
    EXPECT_EQ(field(slow, "shared"), "a1;a0;y0");
    // Fitted apart, the two conditions have 6 values of a1, a0 and y0; fitted together they have
    // 3. The difference is the degrees of freedom.
    EXPECT_EQ(field(slow, "lr_df"), "3");
    // Both conditions were simulated from the same parameters, so the hypothesis under test is
    // true. Data and search are seeded, so the p value does not vary from run to run.
    EXPECT_GT(std::stod(field(slow, "lr_p")), 0.05);
    EXPECT_EQ(field(slow, "shared_a1"), field(fast, "shared_a1"));
    EXPECT_NE(field(slow, "shared_c0"), "");

    const Outcome report = RunProgram(options + file);
    ASSERT_EQ(report.status, 0) << report.err;
    for (const char* line : {"participant p, condition slow  (200 reactions in 4 series)\n",
                             "participant p, condition fast  (200 reactions in 4 series)\n",
                             "participant p: conditions slow and fast fitted together, a1, a0 and y0 in common\n",
                             "  likelihood ratio  chi-square ",
                             // The times are exact and y0 is shared: the test's size is off.
                             "  (exact times decide y0 at an edge"})
        EXPECT_NE(report.out.find(line), std::string::npos) << line << report.out;
}

TEST(FitCommand, PlotsObservedAgainstFittedAndReportsAnUnwritableFileFirst)
{
    const std::string data = WriteFile("torvale-fit-plot.csv", "reaction_time\n5\n5\n7.5\n9\n12\n6\n5\n8\n");
    const auto plot = std::filesystem::temp_directory_path() / "torvale-fit-test.png";
    // A chart left by an earlier run would otherwise pass the size check below without anything
    // having been drawn.
    std::filesystem::remove(plot);
    const Outcome run = RunProgram("--seed 1 --csv --plot " + plot.string() + " " + data);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_GT(std::filesystem::file_size(plot), 1000u);

    // The empty standard output shows that the path is tried before any result is written.
    const Outcome unwritable = RunProgram("--seed 1 --plot /nonexistent/fit.png " + data);
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_EQ(unwritable.err, "torvale-fit: cannot write '/nonexistent/fit.png': No such file or directory\n");
    EXPECT_EQ(unwritable.out, "");
}

// The features accept a free M, which the likelihood refuses, but the report must then say that
// the levels are known only up to a common scale.
TEST(FitCommand, FreeCeilingIsSaidToLeaveTheScaleOpen)
{
    const std::string data = WriteFile("torvale-fit-free.csv", "reaction_time\n5\n5\n7.5\n9\n12\n6\n5\n8\n");
    const Outcome run = RunProgram("--seed 1 --free M " + data);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("(M free: a1, a0, c0, M and y0 scaled together give the same reaction times"),
              std::string::npos)
        << run.out;
}

TEST(FitCommand, HelpAndVersion)
{
    const Outcome help = RunProgram("--help");
    EXPECT_EQ(help.status, 0);
    // Looks for the names alone, so the help text may be reworded freely; an option renamed or
    // left out fails.
    for (const char* option : {"--rt-column", "--participant-column", "--series-column", "--condition-column", "--shared", "--correct-column", "--no-ties", "--fix", "--free", "--seed",
                               "--threads", "--bootstrap", "--csv", "--plot", "--version"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    EXPECT_EQ(RunProgram("--version").out.rfind("torvale-fit ", 0), 0u);
}

} // namespace

namespace {

// The likelihood: the same rows on any number of threads, its columns in the CSV, what the data
// decide in the report, and M left free refused before any fit.
TEST(FitCommand, LikelihoodMethodReportsWhatTheDataDecide)
{
    const std::string file = WriteFile("torvale-fit-likelihood.csv", TwoParticipants());
    const Outcome one = RunProgram("--method likelihood --seed 3 --csv --threads 1 " + file);
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(RunProgram("--method likelihood --seed 3 --csv --threads 2 " + file).out, one.out);
    const std::string header = one.out.substr(0, one.out.find('\n'));
    EXPECT_EQ(header,
              "participant,reactions,A,a1,a0,c1,c0,M,y0,stationary_mean,distance,evaluations,loglik,aic,bic,"
              "stationary_mean_profile_lo,stationary_mean_profile_hi,k1_profile_lo,k1_profile_hi,k0_profile_lo,"
              "k0_profile_hi,a0_M_profile_lo,a0_M_profile_hi,c0_M_profile_lo,c0_M_profile_hi,y0_M_profile_lo,"
              "y0_M_profile_hi,A_profile_lo,A_profile_hi,a1_a0_profile_lo,a1_a0_profile_hi,c1_profile_lo,c1_profile_hi,"
              "lapse_share,lapse_share_profile_lo,lapse_share_profile_hi,sigma,sigma_profile_lo,sigma_profile_hi,"
              "loglik_exgauss,aic_exgauss,loglik_lognormal,aic_lognormal,loglik_wald,aic_wald,misfit,status");
    // Cuts out the second line: it starts one past the header's newline and runs to the next
    // newline, which is not included.
    const std::string anna = one.out.substr(header.size() + 1, one.out.find('\n', header.size() + 1) - header.size() - 1);
    // Equal numbers of commas mean that the row has a field for every column, empty ones included.
    // Commas are counted raw, so one inside the status text would count as well.
    EXPECT_EQ(std::count(anna.begin(), anna.end(), ','), std::count(header.begin(), header.end(), ','));
    // The distance is the features' measure, not the likelihood's: empty.
    std::size_t at = 0;
    // Passes ten fields, from participant to stationary_mean, and ends on the first character of
    // distance. A comma at that place means that the field is empty.
    for (int field = 0; field < 10; ++field)
        at = anna.find(',', at) + 1;
    EXPECT_EQ(anna[at], ',') << anna;
    // Anna's one fast time ties with none: A is free, and the search may say it did not settle.
    EXPECT_TRUE(anna.ends_with(",converged") || anna.find(",converged with warnings: ") != std::string::npos) << anna;

    // Both shares of error are held, so the report must show them as given. A comes out as 5, the
    // value the times were simulated with.
    const Outcome held = RunProgram("--method likelihood --seed 3 --lapse-share 0.01 --noise 0.002 --resolution 0 " + file);
    ASSERT_EQ(held.status, 0) << held.err;
    // The 1.92 in the expected text is half of 3.84, the 95 % point of chi-square with one degree
    // of freedom.
    for (const char* line : {"  log-likelihood    ", "  what the data decide, with 95 % profile-likelihood intervals:\n",
                             "  A                 5             the fastest time several reactions tie at\n",
                             "  k0 = c0/a0        ", "  lapse share       0.01          held\n",
                             "  timing noise      0.002         held\n",
                             "  (the intervals end 3 below the maximum, not at chi-square's 1.92: so calibrated, in\n",
                             "  (with timing noise the level is carried on the grid's nodes, a coarser likelihood: in\n"})
        EXPECT_NE(held.out.find(line), std::string::npos) << line << held.out;
    // The same run without --noise: the remark on the grid's nodes must go away with it.
    const Outcome noiseless = RunProgram("--method likelihood --seed 3 --lapse-share 0.01 --resolution 0 " + file);
    ASSERT_EQ(noiseless.status, 0) << noiseless.err;
    EXPECT_EQ(noiseless.out.find("with timing noise"), std::string::npos) << noiseless.out;
    // Values just outside what is taken, and words in place of numbers. A resolution of 0 is
    // valid, as the runs above show, while a lapse share of 1 is not.
    for (const char* bad : {"--lapse-share 1", "--lapse-share none", "--resolution -1", "--noise -1", "--noise gaussian"}) {
        const Outcome refused = RunProgram(std::string("--method likelihood ") + bad + " " + file);
        EXPECT_EQ(refused.status, 2) << bad;
    }

    const Outcome free = RunProgram("--method likelihood --free M " + file);
    EXPECT_EQ(free.status, 2);
    EXPECT_NE(free.err.find("the likelihood needs M held"), std::string::npos) << free.err;
    const Outcome unknown = RunProgram("--method moments " + file);
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("option '--method' takes likelihood or features"), std::string::npos) << unknown.err;
}

} // namespace
