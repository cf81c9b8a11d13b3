#pragma once

#include <atomic>
#include <functional>
#include <stop_token>
#include <thread>

namespace qm::headless {

// Ctrl-C, SIGTERM and SIGHUP ask the run to stop instead of ending the process at once,
// so that the engine can abort its transfers and no half-written file stays. The signals
// are blocked in every thread (so build this before the first thread starts) and taken by
// one thread of its own, which also calls `tick` about ten times a second. A second
// signal while the run stops ends the process by that signal.
class StopSignals {
public:
    StopSignals(std::stop_source stop, std::function<void()> tick);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The signal that asked to stop; 0 when none came.
    int Caught() const { return caught_.load(); }

private:
    void Watch(std::stop_token done);

    std::stop_source stop_;
    std::function<void()> tick_;
    std::atomic<int> caught_{0};
    std::jthread thread_;
};

// Ends the process by `signal` with its default action (after everything was cleaned up),
// so that a shell sees the program stopped by it.
[[noreturn]] void EndBySignal(int signal);

}  // namespace qm::headless
