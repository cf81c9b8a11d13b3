/*
 * Workers take entries from the front of one deque; a single mutex guards the deque, the running
 * count and the stopping flag. A push wakes one worker, and the worker that finishes with nothing
 * queued or running wakes the callers of Wait. Jobs run with the mutex released, so pushing and
 * promoting go on meanwhile.
 */
#include "thumbnails/work_queue.h"

#include <algorithm>
#include <unordered_map>

namespace qm::thumbnails {

WorkQueue::WorkQueue(unsigned workers)
{
    if (workers == 0) {
        workers = std::max(1u, std::thread::hardware_concurrency());
    }
    threads_.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) {
        threads_.emplace_back([this] { Work(); });
    }
}

WorkQueue::~WorkQueue()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    // Running jobs learn of the stop only through the token, and each join below lasts until its
    // worker's job returns.
    stop_.request_stop();
    wake_.notify_all();
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

void WorkQueue::Push(std::string tag, Job job, bool front)
{
    {
        std::lock_guard lock(mutex_);
        if (front) {
            queue_.push_front({std::move(tag), std::move(job)});
        } else {
            queue_.push_back({std::move(tag), std::move(job)});
        }
    }
    wake_.notify_one();
}

void WorkQueue::Promote(const std::vector<std::string>& tags)
{
    std::unordered_map<std::string, std::size_t> rank;
    for (std::size_t i = 0; i < tags.size(); ++i) {
        // A repeated tag keeps its first rank, as emplace does not overwrite.
        rank.emplace(tags[i], i);
    }
    std::lock_guard lock(mutex_);
    // Promoted jobs first in the order given, the rest behind them as they were.
    std::stable_partition(queue_.begin(), queue_.end(), [&](const Entry& e) { return rank.contains(e.tag); });
    const auto promoted =
        std::find_if(queue_.begin(), queue_.end(), [&](const Entry& e) { return !rank.contains(e.tag); });
    // Jobs sharing a tag keep their order: a queue x, a1, b, a2 promoted with tags b, a becomes b,
    // a1, a2, x.
    std::stable_sort(queue_.begin(), promoted,
                     [&](const Entry& a, const Entry& b) { return rank.at(a.tag) < rank.at(b.tag); });
}

std::vector<std::string> WorkQueue::Clear()
{
    std::vector<std::string> dropped;
    {
        std::lock_guard lock(mutex_);
        for (Entry& entry : queue_) {
            dropped.push_back(std::move(entry.tag));
        }
        queue_.clear();
    }
    idle_.notify_all();
    return dropped;
}

void WorkQueue::Wait()
{
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && running_ == 0; });
}

void WorkQueue::Work()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        // Checked before the queue, so a stopping worker takes no further job.
        if (stopping_) {
            return;
        }
        Entry entry = std::move(queue_.front());
        queue_.pop_front();
        ++running_;
        lock.unlock();
        entry.job();
        // What the job captured is destroyed outside the lock and before the count drops, so it is
        // gone when Wait returns.
        entry.job = nullptr;
        lock.lock();
        --running_;
        if (queue_.empty() && running_ == 0) {
            idle_.notify_all();
        }
    }
}

}  // namespace qm::thumbnails
