#include "StopSignal.h"

#include <csignal>
#include <ctime>
#include <system_error>

#include <pthread.h>

namespace torvale::cli {

StopSignal::StopSignal()
{
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGINT);
    sigaddset(&stopping, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
    try {
        Watch(stopping);
    } catch (const std::system_error&) {
        // No thread to be had: the work runs all the same, and the signals end it as they would
        // any program, without the last line finished.
        pthread_sigmask(SIG_UNBLOCK, &stopping, nullptr);
    }
}

void StopSignal::Watch(const sigset_t& stopping)
{
    watcher_ = std::jthread([this, stopping](std::stop_token stop) {
        const timespec poll{0, 50'000'000};
        while (!stop.stop_requested()) {
            const int signal = sigtimedwait(&stopping, nullptr, &poll);
            if (signal > 0) {
                signal_ = signal;
                requested_ = true;
                return;
            }
        }
    });
}

// The signals stay blocked: one that comes after the work ended changes nothing.
StopSignal::~StopSignal() = default;

} // namespace torvale::cli
