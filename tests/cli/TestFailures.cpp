// How both commands meet what goes wrong around them: plot paths that are not files, a disk that
// fills, signals, output that cannot be written. Each ends with a message and its status; none
// aborts, blocks or leaves half a file.
#include "RunCommand.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using torvale::testing::Outcome;
using torvale::testing::RunCommand;

struct Tool {
    const char* name;
    std::string arguments; // a short, successful run
};

// A folder of the test's own, made anew. ctest runs the tests side by side, so the name carries
// the test's: a folder shared by name was removed under another test's feet.
fs::path Folder(const std::string& name)
{
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const fs::path folder = fs::temp_directory_path() / ("torvale-failures-" + test + "-" + name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

std::vector<Tool> Tools()
{
    const fs::path data = Folder("data") / "data.csv";
    std::ofstream(data) << "reaction_time\n5\n5\n7.5\n9\n12\n6\n5\n8\n";
    return {{TORVALE_SIM, "--seed 1 --reactions 2000"}, {TORVALE_FIT, "--seed 1 " + data.string()}};
}

std::vector<std::string> Entries(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

TEST(Failures, PlotPathsThatAreNoFilesAreRefusedBeforeTheWork)
{
    const fs::path folder = Folder("paths");
    const std::string p = folder.string();
    const std::string longName = std::string(300, 'a') + ".png";
    const struct {
        std::string setUp;
        std::string plot;
        std::string reason;
    } cases[] = {
        {"", p + "/" + longName, "File name too long"},
        {"mkfifo " + p + "/fifo.png", p + "/fifo.png", "not a regular file"},
        {"mkdir " + p + "/folder.png", p + "/folder.png", "not a regular file"},
        {"ln -s loop.png " + p + "/loop.png", p + "/loop.png", "Too many levels of symbolic links"},
        {"", p + "/missing/plot.pdf", "No such file or directory"},
    };
    for (const Tool& tool : Tools()) {
        for (const auto& c : cases) {
            if (!c.setUp.empty())
                RunCommand("rm -rf " + c.plot + "; " + c.setUp);
            // A probe that blocked would be ended here, and show as status 124.
            const Outcome run = RunCommand("timeout 20 " + std::string(tool.name) + " " + tool.arguments + " --plot " + c.plot);
            EXPECT_EQ(run.status, 1) << tool.name << " " << c.plot;
            EXPECT_NE(run.err.find("cannot write '" + c.plot + "': " + c.reason + "\n"), std::string::npos)
                << tool.name << ": " << run.err;
            EXPECT_EQ(run.out, "") << tool.name;
        }
    }
}

// A chart file needs no display: a platform the session names but cannot reach draws it all the same.
TEST(Failures, APlatformOutOfReachStillDrawsTheChart)
{
    for (const Tool& tool : Tools()) {
        for (const char* platform : {"wayland", "xcb", "no-such-platform"}) {
            const fs::path folder = Folder("platform");
            const std::string plot = (folder / "chart.png").string();
            const Outcome run = RunCommand(std::string("env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=") + platform + " timeout 60 "
                                           + tool.name + " " + tool.arguments + " --plot " + plot + " >/dev/null");
            EXPECT_EQ(run.status, 0) << tool.name << " " << platform << ": " << run.err;
            EXPECT_EQ(Entries(folder), std::vector<std::string>{"chart.png"}) << tool.name << " " << platform;
        }
    }
}

// Where no thread is to be had (here each would need a stack larger than the memory allowed), the
// calling thread does the work: on one thread as asked, and on the default number.
TEST(Failures, WithoutThreadsTheWorkIsDoneAllTheSame)
{
    for (const Tool& tool : Tools()) {
        for (const char* threads : {" --threads 1", ""}) {
            const Outcome run = RunCommand(std::string("(ulimit -v 1000000; ulimit -s 2000000; timeout 60 ") + tool.name + " "
                                           + tool.arguments + threads + ")");
            EXPECT_EQ(run.status, 0) << tool.name << threads << ": " << run.err;
            EXPECT_FALSE(run.out.empty()) << tool.name << threads;
        }
    }
}

// A disk that fills while the chart is written: the file size limit stands in for it.
TEST(Failures, AChartThatCannotBeWrittenWholeIsAMessageAndLeavesNoFile)
{
    for (const Tool& tool : Tools()) {
        for (const char* format : {"png", "pdf"}) {
            const fs::path folder = Folder("full");
            const std::string plot = (folder / (std::string("chart.") + format)).string();
            const Outcome run = RunCommand("(trap '' XFSZ; ulimit -f 4; " + std::string(tool.name) + " " + tool.arguments
                                           + " --plot " + plot + " >/dev/null)");
            EXPECT_EQ(run.status, 1) << tool.name << " " << format;
            EXPECT_NE(run.err.find("cannot write '" + plot + "': File too large\n"), std::string::npos) << run.err;
            EXPECT_EQ(Entries(folder), std::vector<std::string>{}) << tool.name << " " << format;

            const Outcome written = RunCommand(std::string(tool.name) + " " + tool.arguments + " --plot " + plot + " >/dev/null");
            EXPECT_EQ(written.status, 0) << written.err;
            EXPECT_EQ(Entries(folder), std::vector<std::string>{std::string("chart.") + format});
        }
    }
}

TEST(Failures, HelpAndVersionReportAFullDisk)
{
    for (const Tool& tool : Tools()) {
        for (const char* option : {"--help", "--version"}) {
            const Outcome run = RunCommand(std::string(tool.name) + " " + option + " >/dev/full");
            EXPECT_EQ(run.status, 1) << tool.name << " " << option;
            EXPECT_EQ(run.err, fs::path(tool.name).filename().string() + ": cannot write the output: No space left on device\n");
        }
    }
}

// Interrupted, a command finishes the line it is writing, flushes, and exits with 128 + the signal.
TEST(Failures, SignalsEndTheRunAfterAWholeLine)
{
    const fs::path folder = Folder("signals");
    const std::string out = (folder / "out").string();
    for (const auto& [signal, status] : {std::pair{"INT", 130}, std::pair{"TERM", 143}}) {
        for (const char* output : {"--csv", "--log"}) {
            const Outcome run = RunCommand(std::string(TORVALE_SIM) + " --seed 1 --series 100000 --reactions 1000 "
                                           + output + " >" + out + " & pid=$!; sleep 0.5; kill -" + signal
                                           + " $pid; wait $pid; echo $?");
            EXPECT_EQ(run.out, std::to_string(status) + "\n") << signal << " " << output;
            std::ifstream in(out, std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            ASSERT_FALSE(text.empty()) << signal << " " << output;
            EXPECT_EQ(text.back(), '\n') << signal << " " << output;
        }
    }
}

// torvale-fit writes each participant as it is done: stopped after the first rows came out, it
// keeps them, the same as a run to the end writes them.
TEST(Failures, AnInterruptedFitKeepsEveryParticipantFitted)
{
    const fs::path folder = Folder("fit-signal");
    const std::string data = (folder / "data.csv").string();
    RunCommand(std::string(TORVALE_SIM) + " --seed 5 --series 8 --reactions 100 --csv | awk -F, 'NR == 1 { print \"participant,\" $0; next } { print $1 \",\" $0 }' >" + data);
    const std::string fit = std::string(TORVALE_FIT) + " --seed 1 --threads 1 --csv " + data;
    const std::string out = (folder / "out.csv").string();
    const Outcome run = RunCommand(fit + " >" + out + " & pid=$!; for i in $(seq 600); do [ $(wc -l <" + out
                                   + ") -ge 3 ] || ! kill -0 $pid && break; sleep 0.1; done; kill -INT $pid; wait $pid; echo $?");
    EXPECT_EQ(run.out, "130\n");
    std::ifstream in(out);
    const std::string interrupted((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const Outcome whole = RunCommand(fit);
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_GE(std::count(interrupted.begin(), interrupted.end(), '\n'), 3);
    EXPECT_LT(interrupted.size(), whole.out.size());
    EXPECT_EQ(whole.out.substr(0, interrupted.size()), interrupted);
}

} // namespace
