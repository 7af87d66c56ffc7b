#pragma once

#include <system_error>
#include <thread>
#include <vector>

namespace torvale {

// Runs work on this thread and on up to threads - 1 others, and returns once all are done. Where
// the system has no more threads to give, fewer run it: work must give the same results on any
// number of threads.
template <class Work>
void RunOnThreads(unsigned threads, const Work& work)
{
    std::vector<std::jthread> others;
    try {
        for (unsigned t = 1; t < threads; ++t)
            others.emplace_back([&work] { work(); });
    } catch (const std::system_error&) {
    }
    work();
}

} // namespace torvale
