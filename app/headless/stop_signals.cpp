/*
 * Takes the stop signals in one thread: they are blocked, fetched by sigtimedwait in Watch and
 * turned into a stop request.
 */
#include "app/headless/stop_signals.h"

#include <signal.h>
#include <unistd.h>

#include <ctime>
#include <utility>

namespace qm::headless {
namespace {

sigset_t StopSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

}  // namespace

StopSignals::StopSignals(std::stop_source stop, std::function<void()> tick)
    : stop_(std::move(stop))
    , tick_(std::move(tick))
{
    const sigset_t set = StopSet();
    // Threads started later inherit this mask; one without it could receive the signal and end the
    // process at once.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    thread_ = std::jthread([this](std::stop_token done) { Watch(done); });
}

StopSignals::~StopSignals()
{
    thread_.request_stop();
    thread_.join();
}

void StopSignals::Watch(std::stop_token done)
{
    const sigset_t set = StopSet();
    while (!done.stop_requested()) {
        // The timeout paces tick_ and bounds how long the loop takes to notice the destructor's
        // stop request.
        const timespec tenth{0, 100'000'000};
        const int signal = sigtimedwait(&set, nullptr, &tenth);
        if (signal > 0) {
            int none = 0;
            // The first signal finds 0 and is stored; a later one fails the exchange and ends the
            // process.
            if (!caught_.compare_exchange_strong(none, signal)) {
                EndBySignal(signal);
            }
            stop_.request_stop();
        }
        tick_();
    }
}

void EndBySignal(int signal)
{
    ::signal(signal, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    // While still blocked, the raised signal would only stay pending.
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    raise(signal);
    _exit(128 + signal);
}

}  // namespace qm::headless
