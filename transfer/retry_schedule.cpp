#include "transfer/retry_schedule.h"

#include <algorithm>
#include <ctime>
#include <utility>

#include "transfer/answer_limits.h"
#include "transfer/request_policy.h"
#include "transfer/response_capture.h"

namespace qm::transfer {

std::chrono::milliseconds RetrySchedule::BackOffFor(const Request& request)
{
    const auto retryAfter =
        request.retryAfter.empty() ? std::nullopt : ParseRetryAfter(request.retryAfter, std::time(nullptr));
    return ScaledForTests(BackOff(request.attempts, retryAfter, random_()));
}

bool RetrySchedule::Spend(std::chrono::milliseconds cost)
{
    // The budget is so many time-outs' worth. Under a test time-out cap the low-speed
    // window shrinks less than the rest (libcurl counts it in whole seconds), so the
    // budget keeps as many of those windows as it holds in real use.
    const std::chrono::milliseconds windows = RunRetryBudget / LowSpeedTime * std::chrono::seconds(LowSpeedSeconds());
    if (spent_ + cost > std::max(ScaledForTests(RunRetryBudget), windows)) {
        return false;
    }
    spent_ += cost;
    return true;
}

bool RetrySchedule::Schedule(RequestPtr& request, bool answered, bool hostGivenUp)
{
    // A body cut short came with a status line, but is a transport failure all the same.
    const bool transient = request->code != CURLE_OK
                               ? !EndedByEngine(*request) && IsTransientTransportError(request->code)
                               : answered && IsTransientStatus(request->status);
    // A server too slow twice for the same file is not given a third full time-out.
    const bool slowAgain = request->code == CURLE_OPERATION_TIMEDOUT && request->timeouts > 1;
    if (!transient || slowAgain || request->attempts >= MaxAttemptsPerRequest || hostGivenUp) {
        return false;
    }
    const auto wait = BackOffFor(*request);
    auto cost = wait;
    // An attempt that timed out cost its whole time-out as well.
    if (request->code == CURLE_OPERATION_TIMEDOUT) {
        cost += std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - request->startedAt);
    }
    if (!Spend(cost)) {
        return false;
    }
    delayed_.emplace(Clock::now() + wait, std::move(request));
    return true;
}

void RetrySchedule::TakeDue(RequestQueue& queue)
{
    for (auto due = delayed_.begin(); due != delayed_.end() && due->first <= Clock::now();) {
        queue.PushFront(due->second);
        due = delayed_.erase(due);
    }
}

void RetrySchedule::TakeAll(std::vector<RequestPtr>& into)
{
    for (auto& [when, request] : delayed_) {
        into.push_back(std::move(request));
    }
    delayed_.clear();
}

std::optional<Clock::time_point> RetrySchedule::NextDue() const
{
    return delayed_.empty() ? std::nullopt : std::optional(delayed_.begin()->first);
}

}  // namespace qm::transfer
