#pragma once

#include <atomic>
#include <csignal>
#include <thread>

namespace torvale::cli {

// Turns SIGINT and SIGTERM into a request to stop that the work polls, so that a command can
// finish the line it is writing, flush, and exit with 128 + the signal. Construct it before any
// other thread starts: threads made later inherit the blocked signals, so only its own thread
// takes them.
class StopSignal {
public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    const std::atomic<bool>& Requested() const { return requested_; }
    // 128 + the signal that came; 0 when none did.
    int ExitStatus() const { return signal_ ? 128 + signal_ : 0; }

private:
    void Watch(const sigset_t& stopping);

    std::atomic<bool> requested_{false};
    std::atomic<int> signal_{0};
    std::jthread watcher_;
};

} // namespace torvale::cli
