#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "http/routing.h"
#include "tests/support/local_server.h"

namespace qm::test {

enum class FaultKind {
    Cut,           // the real status and headers with the full length, `keep` of the body, then close
    Stall,         // nothing at all for longer than any time-out, then close
    StallMidBody,  // the real headers and `stallAfter` bytes of the body, then silence, then close
    Status,        // `status` with a short HTML page; Retry-After when `retryAfter` is set
    HtmlPage,      // 200 and an HTML page where the real body would be
    Oversized,     // the real answer followed by spaces up to `oversizeTo` bytes
};

// One kind of misbehaviour for the requests a path pattern (and a host) select.
struct FaultRule {
    FaultKind kind = FaultKind::Cut;
    std::string pattern = ".*";  // regular expression over the whole path
    std::string host{};          // only requests naming this host; empty for both
    std::size_t times = 0;       // the first this many matching requests; 0 for every one
    int status = 503;
    std::string retryAfter{};
    double keep = 0.5;  // share of the real body sent before a cut
    // libcurl judges a stall by its average speed over the last few seconds: after a byte
    // the capped time-out sees the silence at once, after a few dozen only seconds later.
    std::size_t stallAfter = 1;
    std::size_t oversizeTo = std::size_t{50} * 1024 * 1024;
};

// Misbehaviour a LocalServer applies per request: each rule acts on the requests it
// selects until its turns are used up, and what it does not select is answered as usual.
// Rules may change while the server runs; the plan may go before the server does.
class FaultPlan {
public:
    // A stall lasts this long unless Clear releases it first; longer than any capped
    // time-out, short enough that a forgotten stall does not hold a server thread long.
    explicit FaultPlan(std::chrono::milliseconds stallFor = std::chrono::seconds(5));
    ~FaultPlan();
    FaultPlan(const FaultPlan&) = delete;
    FaultPlan& operator=(const FaultPlan&) = delete;

    // From now on the server consults this plan for every request.
    void Install(LocalServer& server);

    // Rules are tried in order; the first that selects a request and has turns left acts.
    void Add(FaultRule rule);
    // Drops every rule and ends the stalls in progress.
    void Clear();
    // Requests a rule acted on since the last Clear.
    std::size_t Hits() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

// The routing with every connection to `host` refused: it points at a loopback port that
// is held but never listened on.
http::TestRouting RefuseHost(http::TestRouting routing, const std::string& host);

}  // namespace qm::test
