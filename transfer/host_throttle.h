#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

#include "transfer/request.h"
#include "transfer/retry_schedule.h"

namespace qm::transfer {

// Politeness towards each host: at most so many requests at once (more over HTTP/2 than
// over HTTP/1.1), of them fewer that bring a body; fewer and a pause after a 429 or 503,
// given back step by step with good answers; a host that answers nothing many times in a
// row is given up for the run. The engine's worker thread alone uses it.
class HostThrottle {
public:
    HostThrottle(int requestsPerHttp2Host, int bodiesPerHttp2Host, int connectionsPerHost)
        : requestsPerHttp2Host_(requestsPerHttp2Host)
        , bodiesPerHttp2Host_(bodiesPerHttp2Host)
        , connectionsPerHost_(connectionsPerHost)
    {
    }

    enum class Admission {
        Start,   // counted in; the request may go
        Wait,    // the host is at its limit or paused
        Refuse,  // the host was given up
    };
    // `body`: the answer is expected to bring a body (see BodiesPerHttp2Host).
    Admission Admit(const std::string& host, bool body, Clock::time_point now);
    void Ended(const std::string& host, bool body);
    // Every request was aborted.
    void EndedAll();

    // The HTTP version libcurl used for the host (CURLINFO_HTTP_VERSION).
    void NoteProtocol(const std::string& host, long httpVersion);
    bool KnownHttp2(const std::string& host) const { return http2Hosts_.count(host) != 0; }
    // The requests at once on the busiest host.
    int MostInFlight() const;
    // The pause after a 429 or 503 comes out of the run's retry budget too: a host that
    // refuses everything ends up served one request at a time, not paused without end.
    void NoteAnswer(const Request& request, bool answered, RetrySchedule& retries);

    bool GivenUp(const std::string& host) const;
    // The earliest end of a pause still running.
    std::optional<Clock::time_point> NextResume(Clock::time_point now) const;

private:
    struct HostState {
        Clock::time_point pausedUntil;
        int limit = 0;  // requests at once while slowed down; 0 when not
        int goodAnswers = 0;
        int failuresInARow = 0;
        bool givenUp = false;
    };
    struct Counts {
        int all = 0;
        int bodies = 0;
    };
    int NominalLimit(const std::string& host) const;
    int Limit(const std::string& host) const;

    const int requestsPerHttp2Host_;
    const int bodiesPerHttp2Host_;
    const int connectionsPerHost_;
    std::map<std::string, Counts> inFlight_;
    std::set<std::string> http2Hosts_;
    std::map<std::string, HostState> hosts_;
};

}  // namespace qm::transfer
