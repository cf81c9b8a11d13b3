/*
 * Decides per host whether a request may start now, must wait or is refused, from counts of what
 * is in flight and what earlier answers showed. Admit counts a request in, and Ended must count it
 * out with the same body flag. NoteAnswer lowers or restores the host's limit and sets pauses,
 * which the next Admit reads. NoteProtocol switches a host to the HTTP/2 limits for good.
 */
#include "transfer/host_throttle.h"

#include <algorithm>

#include "transfer/parallel_transfers.h"
#include "transfer/request_policy.h"
#include "transfer/response_capture.h"

namespace qm::transfer {

HostThrottle::Admission HostThrottle::Admit(const std::string& host, bool body, Clock::time_point now)
{
    const auto state = hosts_.find(host);
    if (state != hosts_.end() && state->second.givenUp) {
        return Admission::Refuse;
    }
    Counts& count = inFlight_[host];
    const int limit = Limit(host);
    const int bodyLimit = KnownHttp2(host) ? std::min(limit, bodiesPerHttp2Host_) : limit;
    // The bodies' share is kept for them: thousands of small requests (a re-run's
    // conditional ones) would otherwise hold every place while pictures not on disk yet
    // wait behind them.
    const int smallLimit = bodyLimit < limit ? limit - bodyLimit : limit;
    if (count.all >= limit || (body ? count.bodies >= bodyLimit : count.all - count.bodies >= smallLimit)
        || (state != hosts_.end() && state->second.pausedUntil > now)) {
        return Admission::Wait;
    }
    ++count.all;
    count.bodies += body ? 1 : 0;
    return Admission::Start;
}

void HostThrottle::Ended(const std::string& host, bool body)
{
    // A request already cleared by EndedAll must not be ended again, or its count would drop to
    // -1.
    Counts& count = inFlight_[host];
    --count.all;
    count.bodies -= body ? 1 : 0;
}

int HostThrottle::MostInFlight() const
{
    int most = 0;
    for (const auto& [host, count] : inFlight_) {
        most = std::max(most, count.all);
    }
    return most;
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
        // The increment comes last, so failures the engine caused and lasting errors neither add
        // to the row nor break it.
        if (request.code != CURLE_OK && !EndedByEngine(request) && IsTransientTransportError(request.code)
            && ++state.failuresInARow >= HostFailuresBeforeGivingUp) {
            state.givenUp = true;
        }
        return;
    }
    state.failuresInARow = 0;
    // The + 1 below counts the answered request itself, so Ended must have run for it. With a
    // limit of 100 and 9 others in flight, the new limit is 5.
    if (SlowsHost(request.status)) {
        // Half of what the host was being sent, not of what it might have been.
        state.limit = std::max(1, std::min(Limit(request.host), inFlight_[request.host].all + 1) / 2);
        state.goodAnswers = 0;
        const auto until = Clock::now() + retries.BackOffFor(request);
        if (until > state.pausedUntil) {
            // Only the extension is charged: 2 s left and a back-off of 5 s cost 3 s. If Spend
            // declines, the old pause stands, but the halved limit stays.
            const auto added = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::max(state.pausedUntil, Clock::now()));
            if (retries.Spend(added)) {
                state.pausedUntil = until;
            }
        }
    } else if (request.status < 400 && state.limit > 0 && ++state.goodAnswers >= GoodAnswersPerStepBack) {
        state.goodAnswers = 0;
        // Back at the nominal limit, 0 marks the host as no longer slowed.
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
    return KnownHttp2(host) ? requestsPerHttp2Host_ : connectionsPerHost_;
}

int HostThrottle::Limit(const std::string& host) const
{
    const auto state = hosts_.find(host);
    const int nominal = NominalLimit(host);
    return state == hosts_.end() || state->second.limit == 0 ? nominal : std::min(nominal, state->second.limit);
}

}  // namespace qm::transfer
