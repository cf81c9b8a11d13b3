#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace qm::thumbnails {

// A fixed pool of worker threads fed from one queue whose front can be reordered: the
// thumbnails on screen are asked for first and move ahead when the view scrolls.
// Jobs carry a tag (the picture's path) by which they are moved.
class WorkQueue {
public:
    using Job = std::function<void()>;

    // `workers` 0 means one per core.
    explicit WorkQueue(unsigned workers = 0);
    // Drops what waits, asks running jobs to stop, and joins the workers.
    ~WorkQueue();
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    void Push(std::string tag, Job job, bool front = false);
    // Moves the waiting jobs with these tags to the front, in the order given.
    void Promote(const std::vector<std::string>& tags);
    // Drops every waiting job; the tags of those dropped.
    std::vector<std::string> Clear();
    // Returns once nothing waits and nothing runs.
    void Wait();
    // What running jobs look at to end early (a decode leaves within a row of blocks).
    std::stop_token StopToken() const { return stop_.get_token(); }

    unsigned Workers() const { return static_cast<unsigned>(threads_.size()); }

private:
    struct Entry {
        std::string tag;
        Job job;
    };

    void Work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Entry> queue_;
    std::size_t running_ = 0;
    bool stopping_ = false;
    std::stop_source stop_;
    std::vector<std::thread> threads_;
};

}  // namespace qm::thumbnails
