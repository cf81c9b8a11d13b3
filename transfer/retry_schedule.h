#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <random>
#include <vector>

#include "transfer/request.h"
#include "transfer/request_queue.h"

namespace qm::transfer {

// The retries of the run (see request_policy.h) and the budget of waiting they, and the
// pauses of slowed hosts, may add. The engine's worker thread alone uses it.
class RetrySchedule {
public:
    // The wait before the request's next attempt, from its back-off or the server's
    // Retry-After, shrunk under a test time-out cap.
    std::chrono::milliseconds BackOffFor(const Request& request);

    // Takes `cost` from the run's budget; false, taking nothing, when it would run out.
    bool Spend(std::chrono::milliseconds cost);

    // Puts a transient failure back for later, while it has attempts and the budget lasts;
    // returns whether it did. The request is moved from only then.
    bool Schedule(RequestPtr& request, bool answered, bool hostGivenUp);

    // The retries that are due go to the front of `queue`, the latest due first.
    void TakeDue(RequestQueue& queue);
    void TakeAll(std::vector<RequestPtr>& into);
    std::optional<Clock::time_point> NextDue() const;

private:
    std::multimap<Clock::time_point, RequestPtr> delayed_;
    std::chrono::milliseconds spent_{0};
    std::minstd_rand random_{std::random_device{}()};
};

}  // namespace qm::transfer
