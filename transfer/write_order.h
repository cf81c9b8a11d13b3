#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>

#include "transfer/request.h"

namespace qm::transfer {

// The writes of downloaded answers, one line per path in the order the downloads were
// asked for, so that the later of two downloads to one path wins whichever answer comes
// first. Safe to use from any thread.
class WriteOrder {
public:
    // The request joins its path's line; its answer is written once it is done and every
    // request before it in the line has been written.
    void Queue(const RequestPtr& request);

    // Hands every done request at the head of the path's line to `write`, then releases
    // its body. Whoever finds the line being written leaves it to that writer, who looks
    // again before it stops. `write` is called without any lock held.
    void Drain(const FilePath& path, const std::function<void(Request&)>& write);

    // This run has written the path, or will: a file there from an earlier run is not
    // what an answer would replace.
    bool Claimed(const FilePath& path) const;
    void MarkWritten(const FilePath& path);

    // Until no write to the path is queued.
    void WaitForPath(const FilePath& path);
    // Until every queued write has been made.
    void WaitForAll();

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<Text, std::deque<RequestPtr>> lines_;
    std::set<Text> draining_;
    std::set<Text> written_;
    std::size_t pending_ = 0;
};

}  // namespace qm::transfer
