#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <variant>

#include "download/run_events.h"
#include "transfer/file_observer.h"

namespace qm::download {

// Puts a run's events in the order the steps made them. The transfer engine may finish
// files in any order and long after a step moved on; a step event made after a file was
// asked for waits here until that file has settled, so what the user is told never runs
// ahead of the disk.
class RunReporter final : public transfer::FileObserver {
public:
    explicit RunReporter(RunObserver& observer);

    std::uint64_t Opened() override;
    void Settled(std::uint64_t ticket, transfer::FileOutcome outcome) override;

    void Step(Kind kind, const Text& subject, StepStage stage = StepStage::Downloading);
    // The end of the run, after every file; counts and failures are filled in from the
    // files reported before it.
    void Finished(RunFinished finished);

private:
    struct Entry {
        bool ready = false;
        std::variant<StepEvent, transfer::FileOutcome, RunFinished> event;
    };
    void Push(Entry entry);
    void CountKnown(bool more);
    void DeliverReady();
    void Deliver(Entry& entry);

    RunObserver& observer_;
    std::mutex mutex_;
    std::deque<Entry> queue_;
    std::uint64_t firstTicket_ = 0;  // ticket of queue_.front()
    std::size_t known_ = 0;          // files asked for, less those found missing
    std::size_t written_ = 0;
    std::size_t kept_ = 0;
    std::uint64_t bytes_ = 0;
    std::vector<transfer::FileOutcome> failures_;
};

}  // namespace qm::download
