/*
 * Starts the built simulator through a shell and checks what a caller sees of it: exit status,
 * standard output and standard error. The tests pass an argument string to RunProgram, which adds
 * the program's path and an optional environment setting, and compare the Outcome that comes back.
 * Status 0 stands for a finished run, 1 for a run that failed and 2 for rejected arguments.
 */
#include "RunCommand.h"
#include "Simd.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using torvale::testing::Outcome;

// Runs the built program with the given arguments, and TORVALE_SIMD set when simd is not null.
Outcome RunProgram(const std::string& arguments, const char* simd = nullptr)
{
    // The assignment stands before the program's name, so the shell sets it for that command
    // alone. The arguments follow unquoted, which lets a test append a redirection or a pipe.
    const std::string environment = simd ? std::string("TORVALE_SIMD=") + simd + " " : std::string("");
    return torvale::testing::RunCommand(environment + TORVALE_SIM + " " + arguments);
}

TEST(CommandLine, SummaryByDefault)
{
    const Outcome run = RunProgram("--seed 3 --reactions 200");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("reactions            200 (1 series of 200)"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("stationary mean      10  = A (1 + a1/a0)"), std::string::npos);
    EXPECT_EQ(run.err, "");
}

TEST(CommandLine, SeedFromTheClockIsPrinted)
{
    const Outcome run = RunProgram("--reactions 1 --csv");
    EXPECT_EQ(run.status, 0);
    // A backward search from position 0 can match only there, so this tests for a prefix; the seed
    // itself varies.
    EXPECT_EQ(run.err.rfind("torvale-sim: seed ", 0), 0u) << run.err;
}

TEST(CommandLine, RejectedParametersGiveTheWindowsMessagesInOrder)
{
    const Outcome run = RunProgram("--A=0 --c1 x --M -1");
    EXPECT_EQ(run.status, 2);
    // --c1 x gives two lines, as the text that is no number also fails the range check. The
    // default y0 of 5 is reported because it does not lie between 0 and -1.
    EXPECT_EQ(run.err, "A less then or equal to 0\nOngeldige waarde: x\nC1 less then or equal to 0\n"
                       "M less then or equal to 0\nY0 between 0 and M\n");
    EXPECT_EQ(run.out, "");
}

TEST(CommandLine, FailuresAndUsageErrorsHaveTheirExitStatus)
{
    // 1e400 exceeds the largest double, about 1.8e308, and gives status 1, not the 2 of a usage
    // error. With 40 series on two threads the message must still name series 1, whichever worker
    // fails first.
    const struct {
        const char* arguments;
        int status;
        const char* err;
    } cases[] = {
        {"--A 1e400", 1, "torvale-sim: Floating point overflow\n"},
        {"--c1 1e300 --seed 1 --max-passes 10", 1,
         "torvale-sim: series 1, reaction 1: no reaction time after 10 passes (see --max-passes)\n"},
        {"--c1 1e300 --seed 1 --max-passes 10 --series 40 --threads 2", 1,
         "torvale-sim: series 1, reaction 1: no reaction time after 10 passes (see --max-passes)\n"},
        {"--reactions", 2, "torvale-sim: option '--reactions' needs a value\nTry 'torvale-sim --help'.\n"},
    };
    for (const auto& c : cases) {
        const Outcome run = RunProgram(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments;
        EXPECT_EQ(run.err, c.err) << c.arguments;
    }
}

TEST(CommandLine, PlotsAHistogram)
{
    const auto file = std::filesystem::temp_directory_path() / "torvale-sim-test.png";
    // A file left by an earlier run would pass the size check below.
    std::filesystem::remove(file);
    const Outcome run = RunProgram("--seed 1 --reactions 500 --csv --plot " + file.string());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_GT(std::filesystem::file_size(file), 1000u);
}

// A full disk loses nothing silently: the run ends with a message and status 1.
TEST(CommandLine, OutputThatCannotBeWrittenEndsTheRunWithStatusOne)
{
    // On worker threads too, the reason is that of the failed write.
    for (const char* arguments : {"--seed 1 --reactions 100000 --csv", "--seed 1 --reactions 10", "--seed 1 --log",
                                  "--seed 1 --series 40 --threads 4 --csv"}) {
        // Writes to /dev/full fail with ENOSPC. A short output can stay in a buffer until the
        // final flush, so the small runs check that a failure there is noticed too.
        const Outcome run = RunProgram(std::string(arguments) + " >/dev/full");
        EXPECT_EQ(run.status, 1) << arguments;
        EXPECT_EQ(run.err, "torvale-sim: cannot write the output: No space left on device\n") << arguments;
    }
}

TEST(CommandLine, UnwritablePlotFileIsReportedBeforeTheRun)
{
    // a run that would otherwise take long: every work variate rounds to 1
    const Outcome run = RunProgram("--seed 1 --c1 1e300 --max-passes 1000000000 --plot /nonexistent/plot.png");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "torvale-sim: cannot write '/nonexistent/plot.png': No such file or directory\n");
    EXPECT_EQ(run.out, "");
}

TEST(CommandLine, ClosedPipeEndsQuietly)
{
    // head closes the pipe after two lines, long before a million rows are written. The shell
    // reports head's status, so the program's own is not checked.
    const Outcome run = RunProgram("--seed 1 --reactions 1000000 --csv | head -n 2");
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "series,reaction,reaction_time,stationary_mean,start_level,carry_level,passes");
    EXPECT_EQ(run.err, "");
}

// The same bytes from every vector path and any number of threads.
TEST(CommandLine, OutputIsTheSameOnEveryVectorPathAndThreadCount)
{
    for (const char* arguments : {"--seed 7 --series 5 --reactions 2000 --csv", "--seed 7 --series 20 --reactions 5000",
                                  "--seed 7 --series 2 --reactions 3 --log --c1 1e-200 --M 3e200 --y0 1e200"}) {
        const Outcome reference = RunProgram(std::string("--threads 1 ") + arguments);
        // Two failed runs could compare equal with empty outputs, so the reference must succeed
        // first.
        ASSERT_EQ(reference.status, 0) << reference.err;
        // sse9 names no path: the program warns and falls back, and its output must still match.
        for (const char* path : {"avx512", "avx2", "scalar", "sse9"}) {
            for (const char* threads : {"1", "2", "3"}) {
                const Outcome run = RunProgram(std::string("--threads ") + threads + " " + arguments, path);
                EXPECT_EQ(run.out, reference.out) << path << " with " << threads << " threads: " << arguments;
            }
        }
    }
    // ActivePath runs in the test process, so the text matches when both processes choose the same
    // path.
    EXPECT_EQ(RunProgram("--seed 1 --reactions 1", "sse9").err,
              "torvale-sim: TORVALE_SIMD: unknown vector path 'sse9' (avx512, avx2 or scalar); using "
                  + torvale::simd::ActivePath() + "\n");
}

TEST(CommandLine, HelpNamesEveryOption)
{
    const Outcome run = RunProgram("--help");
    EXPECT_EQ(run.status, 0);
    for (const char* option : {"--A", "--a1", "--a0", "--c1", "--c0", "--M", "--y0", "--reactions", "--series",
                               "--seed", "--threads", "--log", "--csv", "--plot", "--max-passes", "--version"})
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
}

} // namespace
