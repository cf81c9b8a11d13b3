/*
 * Holds files and steps in one queue and passes on only the ready entries at its front. Opened
 * reserves a place for a file, Settled fills that place by its ticket, and Step and Finished add
 * entries that are ready at once. One mutex guards the queue and the totals and stays held during
 * observer calls, so an observer must not call back into the reporter.
 */
#include "download/run_reporter.h"

#include <utility>

namespace qm::download {

using transfer::FileOutcome;
using transfer::FileStatus;

RunReporter::RunReporter(RunObserver& observer)
    : observer_(observer)
{
}

std::uint64_t RunReporter::Opened()
{
    std::lock_guard lock(mutex_);
    queue_.push_back(Entry{false, FileOutcome{}});
    CountKnown(true);
    // Steps take up numbers too. Opened, Step, Opened returns tickets 0 and 2; if 2 settles first
    // it waits, and settling 0 then delivers all three and moves firstTicket_ to 3.
    return firstTicket_ + queue_.size() - 1;
}

void RunReporter::Settled(std::uint64_t ticket, FileOutcome outcome)
{
    std::lock_guard lock(mutex_);
    // The lower bound is tested first because the unsigned subtraction would wrap for a ticket
    // already delivered.
    if (ticket < firstTicket_ || ticket - firstTicket_ >= queue_.size()) {
        return;  // settled twice, or never opened here
    }
    Entry& entry = queue_[static_cast<std::size_t>(ticket - firstTicket_)];
    // A place still waiting in the queue keeps its first outcome, so a repeated call cannot lower
    // the known count twice.
    if (entry.ready) {
        return;
    }
    if (outcome.status == FileStatus::Missing) {
        CountKnown(false);
    }
    entry.event = std::move(outcome);
    entry.ready = true;
    DeliverReady();
}

void RunReporter::Step(Kind kind, const Text& subject, StepStage stage)
{
    Push(Entry{true, StepEvent{kind, subject, stage}});
}

void RunReporter::Finished(RunFinished finished)
{
    Push(Entry{true, std::move(finished)});
}

// The caller holds mutex_. The new count goes out at once, ahead of events still queued.
void RunReporter::CountKnown(bool more)
{
    known_ = more ? known_ + 1 : known_ - 1;
    observer_.OnFilesKnown(known_);
}

void RunReporter::Push(Entry entry)
{
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(entry));
    DeliverReady();
}

void RunReporter::DeliverReady()
{
    // Delivered under the lock: events from the worker and the engine's thread then reach
    // the observer one at a time and in order.
    while (!queue_.empty() && queue_.front().ready) {
        Entry entry = std::move(queue_.front());
        queue_.pop_front();
        // Must rise with each pop, or later tickets would index the wrong entry.
        ++firstTicket_;
        Deliver(entry);
    }
}

void RunReporter::Deliver(Entry& entry)
{
    if (auto* step = std::get_if<StepEvent>(&entry.event)) {
        observer_.OnStep(*step);
    } else if (auto* file = std::get_if<FileOutcome>(&entry.event)) {
        switch (file->status) {
        case FileStatus::Written:
            ++written_;
            bytes_ += file->bytes;
            break;
        case FileStatus::Kept:
            ++kept_;
            break;
        case FileStatus::Failed:
            failures_.push_back(*file);
            break;
        case FileStatus::Missing:
            return;  // the end of a numbered series, not a file
        case FileStatus::Stopped:
            return;  // the user's stop, not a failure of the file
        }
        observer_.OnFile(*file);
    } else if (auto* finished = std::get_if<RunFinished>(&entry.event)) {
        // Entries before this one have been delivered by now, so the totals cover the files opened
        // ahead of it.
        finished->written = written_;
        finished->kept = kept_;
        finished->bytes = bytes_;
        finished->failures = failures_;
        observer_.OnRunFinished(*finished);
    }
}

}  // namespace qm::download
