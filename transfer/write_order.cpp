/*
 * Keeps a queue per path and writes only from its front, so a finished request waits behind an
 * unfinished one. One mutex guards the queues and is dropped around each write.
 */
#include "transfer/write_order.h"

#include <utility>

#include "transfer/body_intake.h"

namespace qm::transfer {

void WriteOrder::Queue(const RequestPtr& request)
{
    std::lock_guard lock(mutex_);
    lines_[request->path].push_back(request);
    ++pending_;
}

void WriteOrder::Drain(const FilePath& path, const std::function<void(Request&)>& write)
{
    std::unique_lock lock(mutex_);
    const auto line = lines_.find(path);
    if (line == lines_.end() || draining_.count(path) != 0) {
        return;
    }
    draining_.insert(path);
    // With A then B queued and only B done, nothing is written; once A is done, a call writes A,
    // then B.
    while (!line->second.empty() && line->second.front()->done) {
        RequestPtr request = std::move(line->second.front());
        line->second.pop_front();
        // `line` stays valid while unlocked: map inserts keep iterators, and only the writer
        // marked in draining_ erases the line.
        lock.unlock();
        write(*request);
        ReleaseBody(*request);
        lock.lock();
        --pending_;
    }
    draining_.erase(path);
    // An emptied line stays until its last write returns, which keeps WaitForPath waiting.
    if (line->second.empty()) {
        lines_.erase(line);
    }
    lock.unlock();
    changed_.notify_all();
}

bool WriteOrder::Claimed(const FilePath& path) const
{
    std::lock_guard lock(mutex_);
    return lines_.count(path) != 0 || written_.count(path) != 0;
}

void WriteOrder::MarkWritten(const FilePath& path)
{
    std::lock_guard lock(mutex_);
    // Outlasts the line, which Drain erases, so Claimed stays true.
    written_.insert(path);
}

void WriteOrder::WaitForPath(const FilePath& path)
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return lines_.count(path) == 0; });
}

void WriteOrder::WaitForAll()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return pending_ == 0; });
}

}  // namespace qm::transfer
