/*
 * Runs a command through the shell and gathers its output for tests, standard output through a
 * pipe and standard error through a temporary file.
 */
#pragma once

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace torvale::testing {

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// Runs a shell command line, collecting its standard output, standard error and exit status.
inline Outcome RunCommand(const std::string& commandLine)
{
    // The process id keeps test programs running at the same time from sharing a file.
    const auto errFile =
        std::filesystem::temp_directory_path() / ("torvale-test-command-" + std::to_string(getpid()) + ".err");
    Outcome outcome;
    FILE* pipe = popen((commandLine + " 2>" + errFile.string()).c_str(), "r");
    std::array<char, 4096> buffer{};
    for (std::size_t n; (n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
        outcome.out.append(buffer.data(), n);
    // pclose waits for the command to end, so the error file is complete before it is read below.
    outcome.status = WEXITSTATUS(pclose(pipe));
    if (FILE* err = fopen(errFile.c_str(), "r")) {
        for (std::size_t n; (n = fread(buffer.data(), 1, buffer.size(), err)) > 0;)
            outcome.err.append(buffer.data(), n);
        fclose(err);
    }
    return outcome;
}

} // namespace torvale::testing
