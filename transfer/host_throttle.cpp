#include "transfer/host_throttle.h"

#include <algorithm>

#include "transfer/parallel_transfers.h"
#include "transfer/request_policy.h"
#include "transfer/response_capture.h"

namespace qm::transfer {

HostThrottle::Admission HostThrottle::Admit(const std::string& host, Clock::time_point now)
{
    const auto state = hosts_.find(host);
    if (state != hosts_.end() && state->second.givenUp) {
        return Admission::Refuse;
    }
    int& count = inFlight_[host];
    if (count >= Limit(host) || (state != hosts_.end() && state->second.pausedUntil > now)) {
        return Admission::Wait;
    }
    ++count;
    return Admission::Start;
}

void HostThrottle::Ended(const std::string& host)
{
    --inFlight_[host];
}

void HostThrottle::EndedAll()
{
    inFlight_.clear();
}

void HostThrottle::NoteProtocol(const std::string& host, long httpVersion)
{
    if (httpVersion == CURL_HTTP_VERSION_2_0) {
        http2Hosts_.insert(host);
    }
}

void HostThrottle::NoteAnswer(const Request& request, bool answered, RetrySchedule& retries)
{
    HostState& state = hosts_[request.host];
    if (!answered) {
        if (request.code != CURLE_OK && !EndedByEngine(request) && IsTransientTransportError(request.code)
            && ++state.failuresInARow >= HostFailuresBeforeGivingUp) {
            state.givenUp = true;
        }
        return;
    }
    state.failuresInARow = 0;
    if (SlowsHost(request.status)) {
        state.limit = std::max(1, Limit(request.host) / 2);
        state.goodAnswers = 0;
        const auto until = Clock::now() + retries.BackOffFor(request);
        if (until > state.pausedUntil) {
            const auto added = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::max(state.pausedUntil, Clock::now()));
            if (retries.Spend(added)) {
                state.pausedUntil = until;
            }
        }
    } else if (request.status < 400 && state.limit > 0 && ++state.goodAnswers >= GoodAnswersPerStepBack) {
        state.goodAnswers = 0;
        if (++state.limit >= NominalLimit(request.host)) {
            state.limit = 0;
        }
    }
}

bool HostThrottle::GivenUp(const std::string& host) const
{
    const auto state = hosts_.find(host);
    return state != hosts_.end() && state->second.givenUp;
}

std::optional<Clock::time_point> HostThrottle::NextResume(Clock::time_point now) const
{
    std::optional<Clock::time_point> next;
    for (const auto& [host, state] : hosts_) {
        if (state.pausedUntil > now && (!next || state.pausedUntil < *next)) {
            next = state.pausedUntil;
        }
    }
    return next;
}

int HostThrottle::NominalLimit(const std::string& host) const
{
    return http2Hosts_.count(host) != 0 ? requestsPerHttp2Host_ : connectionsPerHost_;
}

int HostThrottle::Limit(const std::string& host) const
{
    const auto state = hosts_.find(host);
    const int nominal = NominalLimit(host);
    return state == hosts_.end() || state->second.limit == 0 ? nominal : std::min(nominal, state->second.limit);
}

}  // namespace qm::transfer
