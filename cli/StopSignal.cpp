#include "StopSignal.h"

#include <csignal>
#include <ctime>

#include <pthread.h>

namespace torvale::cli {

StopSignal::StopSignal()
{
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGINT);
    sigaddset(&stopping, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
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
