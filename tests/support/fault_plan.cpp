/*
 * Decides for each request whether a rule spoils its answer, and how. The filter set by Install
 * asks State::Take for a rule; with one in hand, Act either makes up an answer or runs the real
 * route into a scratch response and replays it cut, stalled or padded. Rules, counters and the
 * stall generation live in one State under one mutex. The plan, the server's filter and the body
 * providers of stalled answers share its ownership.
 */
#include "tests/support/fault_plan.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <arpa/inet.h>
#include <condition_variable>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <regex>
#include <stdexcept>
#include <vector>

namespace qm::test {

// Held by shared_ptr so that a server thread can still lock the mutex or wait in a stall after the
// plan itself is gone.
struct FaultPlan::State {
    struct Entry {
        FaultRule rule;
        std::regex pattern;
        // Turns this rule has taken, compared with rule.times; it starts at 0 when the rule is
        // added.
        std::size_t used = 0;
    };

    std::chrono::milliseconds stallFor;
    mutable std::mutex mutex;
    std::condition_variable released;
    std::uint64_t generation = 0;  // moves on at every Clear; stalls of an older one end
    std::vector<Entry> rules;
    std::size_t hits = 0;

    // Choosing a rule and using up its turn happen under one lock, so two parallel requests cannot
    // both take the last turn. With times = 1 the first match raises used to 1, and the next one
    // passes on to later rules or gets nullopt. The rule is returned as a copy, which stays valid
    // when Clear empties the vector.
    std::optional<FaultRule> Take(const httplib::Request& request)
    {
        std::string host = request.get_header_value("Host");
        // Drops the port, so "pvp.qq.com:443" compares as "pvp.qq.com"; without a colon, find
        // gives npos and the whole name stays.
        host = host.substr(0, host.find(':'));
        std::lock_guard lock(mutex);
        for (Entry& entry : rules) {
            // regex_match must cover the whole path: a pattern for just a part of it selects
            // nothing unless it has ".*" around it.
            const bool selected =
                (entry.rule.host.empty() || entry.rule.host == host) && std::regex_match(request.path, entry.pattern);
            if (!selected || (entry.rule.times != 0 && entry.used >= entry.rule.times)) {
                continue;
            }
            ++entry.used;
            ++hits;
            return entry.rule;
        }
        return std::nullopt;
    }

    // Blocks the calling server thread until stallFor has passed or Clear moves the generation on.
    // The wait gives up the mutex, so other requests and Clear itself can go ahead meanwhile.
    void Stall()
    {
        std::unique_lock lock(mutex);
        // Remembering the generation, rather than testing a flag, lets one Clear end the stalls
        // already waiting while a stall that begins later still lasts its full time.
        const std::uint64_t started = generation;
        released.wait_for(lock, stallFor, [&] { return generation != started; });
    }
};

namespace {

using StatePtr = std::shared_ptr<FaultPlan::State>;

std::string Page(int status, const std::string& reason)
{
    // Status 0 leaves the number out: 503 gives "503 Service Unavailable", 0 gives the reason
    // alone.
    const std::string title = (status != 0 ? std::to_string(status) + " " : std::string()) + reason;
    return "<!DOCTYPE html>\n<html><head><title>" + title + "</title></head><body><h1>" + title
           + "</h1></body></html>\n";
}

std::string Reason(int status)
{
    switch (status) {
    case 404:
        return "Not Found";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    // Rules may carry other codes; 418 would be titled "418 Error".
    default:
        return "Error";
    }
}

// The real answer's status and headers, with `provider` giving the body of `length` bytes.
void AnswerWith(const httplib::Response& real, httplib::Response& response, std::size_t length,
                httplib::ContentProvider provider)
{
    response.status = real.status;
    for (const auto& [name, value] : real.headers) {
        // These two are left out because the content provider below brings its own type and
        // length; headers is a multimap, so copying them too would send them twice.
        if (name != "Content-Type" && name != "Content-Length") {
            response.headers.emplace(name, value);
        }
    }
    response.set_content_provider(length, real.get_header_value("Content-Type"), std::move(provider));
}

// Status, HtmlPage and Stall return before the route is called, so the real handler does not run
// for them. The remaining kinds need its answer first.
void Act(const StatePtr& state, const FaultRule& rule, const httplib::Request& request, httplib::Response& response,
         const LocalServer::Handler& route)
{
    if (rule.kind == FaultKind::Status) {
        response.status = rule.status;
        if (!rule.retryAfter.empty()) {
            response.set_header("Retry-After", rule.retryAfter);
        }
        response.set_content(Page(rule.status, Reason(rule.status)), "text/html");
        return;
    }
    if (rule.kind == FaultKind::HtmlPage) {
        response.status = 200;
        response.set_content(Page(0, "Service busy, please come back later"), "text/html");
        return;
    }
    if (rule.kind == FaultKind::Stall) {
        // Waits here, before the handler returns, so not even the status line goes out during the
        // stall.
        state->Stall();
        // Whoever still listens gets headers and then a closed connection.
        response.set_content_provider(1, "text/plain",
                                      [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
        return;
    }

    httplib::Response real;
    route(request, real);
    // The providers run after this function has returned, so they share ownership of the body
    // instead of pointing into the local response.
    auto body = std::make_shared<const std::string>(std::move(real.body));
    if (rule.kind == FaultKind::Cut || rule.kind == FaultKind::StallMidBody) {
        const bool stall = rule.kind == FaultKind::StallMidBody;
        // Rounded down: keep = 0.5 of a 1001-byte body gives 500 bytes.
        const std::size_t share = static_cast<std::size_t>(static_cast<double>(body->size()) * rule.keep);
        // Capped at the body's size, so a large stallAfter or a keep above 1 cannot read past its
        // end.
        const std::size_t kept = std::min(body->size(), stall ? rule.stallAfter : share);
        AnswerWith(real, response, body->size(),
                   [state, body, kept, stall](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                       // The first call sends the kept bytes; the next comes with offset equal to
                       // kept and falls through to the silence or the close. The full length was
                       // already announced, so the client can tell that the body is short.
                       if (offset < kept) {
                           return sink.write(body->data() + offset, kept - offset);
                       }
                       if (stall) {
                           state->Stall();
                       }
                       // Returning false makes the server close the connection mid-body.
                       return false;
                   });
        return;
    }
    // Oversized: the real body, then padding that no parser of ours gives meaning to.
    const std::size_t total = std::max(rule.oversizeTo, body->size());
    // With a 1000-byte body and a total of 100000, the calls send 1000 bytes, then 65536 spaces,
    // then the last 33464. Taking the smaller of length and the block keeps the padding within the
    // announced total.
    AnswerWith(real, response, total, [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        if (offset < body->size()) {
            return sink.write(body->data() + offset, body->size() - offset);
        }
        // Never destroyed: a server thread may still be sending it when the process exits.
        static const std::string& spaces = *new std::string(64 * 1024, ' ');
        return sink.write(spaces.data(), std::min(length, spaces.size()));
    });
}

// A port on loopback that refuses connections: bound, so no one else takes it, but never
// listened on.
int RefusingPort()
{
    // Worked out once and shared by later calls. The descriptor stays open on purpose: closing it
    // would give the port back to the system.
    static const int port = [] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // The address was zeroed, so bind gets port 0 and the system picks a free one; getsockname
        // then reads back which.
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            throw std::runtime_error("no loopback port to refuse connections on");
        }
        return static_cast<int>(ntohs(address.sin_port));
    }();
    return port;
}

}  // namespace

FaultPlan::FaultPlan(std::chrono::milliseconds stallFor)
    : state_(std::make_shared<State>())
{
    state_->stallFor = stallFor;
}

FaultPlan::~FaultPlan()
{
    // Frees stalled server threads at once, and leaves a filter still installed with no rules, so
    // it lets requests through.
    Clear();
}

void FaultPlan::Install(LocalServer& server)
{
    // Captures the shared state and not the plan, which is what lets the plan be destroyed before
    // the server.
    server.SetFilter([state = state_](const httplib::Request& request, httplib::Response& response,
                                      const LocalServer::Handler& route) {
        const std::optional<FaultRule> rule = state->Take(request);
        if (!rule) {
            return false;
        }
        Act(state, *rule, request, response, route);
        return true;
    });
}

void FaultPlan::Add(FaultRule rule)
{
    // Compiled before the lock and before the rule is moved from; a malformed pattern throws here
    // and leaves the plan unchanged.
    std::regex pattern(rule.pattern);
    std::lock_guard lock(state_->mutex);
    state_->rules.push_back(State::Entry{std::move(rule), std::move(pattern), 0});
}

void FaultPlan::Clear()
{
    {
        std::lock_guard lock(state_->mutex);
        state_->rules.clear();
        state_->hits = 0;
        // Changed under the mutex, so a thread about to wait cannot check the old value and then
        // miss the wake-up.
        ++state_->generation;
    }
    state_->released.notify_all();
}

std::size_t FaultPlan::Hits() const
{
    std::lock_guard lock(state_->mutex);
    return state_->hits;
}

http::TestRouting RefuseHost(http::TestRouting routing, const std::string& host)
{
    for (std::string& entry : routing.connectTo) {
        // The colon keeps a host from matching a longer name that begins with it. Entries for both
        // of the host's ports match, so HTTP and HTTPS are refused alike.
        if (entry.rfind(host + ":", 0) == 0) {
            // "host:port:127.0.0.1:port": only the local port changes.
            entry = entry.substr(0, entry.rfind(':') + 1) + std::to_string(RefusingPort());
        }
    }
    return routing;
}

}  // namespace qm::test
