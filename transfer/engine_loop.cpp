#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "http/address_policy.h"
#include "http/headers.h"
#include "http/routing.h"
#include "text/gbk.h"
#include "transfer/answer_limits.h"
#include "transfer/conditions.h"
#include "transfer/engine.h"
#include "transfer/request_policy.h"
#include "transfer/response_capture.h"

#include "reasons/reasons.h"

namespace qm::transfer {
namespace {

// As libcurl's own default for following them: more is a loop.
constexpr int MaxRedirects = 10;

// libcurl 7.88 can wedge an HTTP/2 connection: it stops reading the connection's socket
// while a stream of it waits to be drained, and turns in a busy loop, so that no answer
// of the host comes on it; the transfers waiting in its queue for room on the host's
// connections wait too, until the time-outs come and, a dozen in a row, the host is
// given up (a quarter to a third of the bench's re-runs near the server; none when
// nginx was told to send no GOAWAY).
// When nothing at all of an HTTP/2 host's answers has come for this long while some are
// on their way, its requests that had nothing for as long are ended, with their
// connection, and asked again; a host that really is that slow costs them one request
// more, as often as a request may be tried.
constexpr std::chrono::milliseconds StalledAfter{2000};

// A connection opened ahead of its requests (Preconnect) is wanted within a few round
// trips; the request that opens it gives up well before a page would, so that a server
// slow to answer it holds none of the host's places for long.
constexpr std::chrono::milliseconds WarmUpDeadline{5000};

// The shortest turn of the worker while nothing ends: at 100 Mbit/s about 12 KB come in
// meanwhile, well within a socket's buffer.
constexpr std::chrono::milliseconds QuietTurn{1};

// A reused connection the server had already closed fails before any answer; the same
// request on a new connection is expected to succeed.
bool ClosedBeforeAnswer(CURLcode code)
{
    return code == CURLE_SEND_ERROR || code == CURLE_RECV_ERROR || code == CURLE_GOT_NOTHING || code == CURLE_HTTP2
           || code == CURLE_HTTP2_STREAM;
}

}  // namespace

void ParallelTransfers::Engine::Loop()
{
    for (;;) {
        std::vector<RequestPtr> starting;
        std::vector<RequestPtr> refused;
        bool abort = false;
        {
            std::lock_guard lock(mutex);
            abort = cancelled;
            if (endingEarly) {
                EndAbandoned();
            }
            if (abort) {
                for (auto* waiting : {&urgentQueue, &queue, &earlyPageQueue, &earlyQueue}) {
                    waiting->MoveAllTo(starting);
                }
                retries.TakeAll(starting);
            } else {
                retries.TakeDue(urgentQueue);
                for (auto* waiting : {&urgentQueue, &queue, &earlyPageQueue, &earlyQueue}) {
                    TakeStartable(*waiting, starting, refused);
                }
            }
            if (closing && active.empty() && starting.empty()) {
                break;
            }
        }
        for (const RequestPtr& request : refused) {
            request->code = CURLE_COULDNT_CONNECT;
            request->gaveUp = true;
            Complete(request);
        }
        if (abort) {
            AbortAll(starting);
            if (std::lock_guard lock(mutex); closing) {
                continue;
            }
        } else {
            for (RequestPtr& request : starting) {
                Start(std::move(request));
            }
            SpreadStreams();
        }
        const auto turnStarted = Clock::now();
        int running = 0;
        curl_multi_perform(multi.get(), &running);
        int left = 0;
        bool finished = false;
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
            if (message->msg == CURLMSG_DONE) {
                Finished(message->easy_handle, message->data.result);
                finished = true;
            }
        }
        NoteProtocols();
        RecoverStalledHosts();
        // A finished transfer frees a handle and a place in its host's share: start
        // what waits for them before sleeping.
        if (!finished) {
            // libcurl 7.88 runs every transfer it holds on each curl_multi_perform, with a
            // poll of its socket, and an HTTP/2 stream that has data waiting asks to be run
            // again at once: turning for every burst of packets, the worker kept most of a
            // core busy at 100 Mbit/s. A turn that ended nothing is followed by a short
            // pause, and what arrived meanwhile is read in one turn; after a finished
            // transfer the next turn comes at once, and a new request waits at most the
            // pause.
            std::this_thread::sleep_until(turnStarted + QuietTurn);
            curl_multi_poll(multi.get(), nullptr, 0, PollTimeout(), nullptr);
        }
    }
}

RequestPtr ParallelTransfers::Engine::Release(std::map<CURL*, Running>::iterator running)
{
    CURL* easy = running->first;
    RequestPtr request = std::move(running->second.request);
    throttle.Ended(request->host, running->second.body);
    active.erase(running);
    curl_multi_remove_handle(multi.get(), easy);
    idle.push_back(easy);
    return request;
}

void ParallelTransfers::Engine::EndAbandoned()
{
    for (auto it = active.begin(); it != active.end();) {
        if (!it->second.request->abandoned) {
            ++it;
            continue;
        }
        const RequestPtr request = Release(it++);
        request->code = CURLE_ABORTED_BY_CALLBACK;
        request->done = true;
    }
    endingEarly = false;
    changed.notify_all();
}

void ParallelTransfers::Engine::NoteProtocols()
{
    for (auto& [easy, running] : active) {
        // The answer's header lines so far, its status line first. Told once per
        // transfer: a later status line of it comes over the same connection.
        const Request& request = *running.request;
        if (!running.http2 && std::string_view(request.headers.lines).starts_with("HTTP/2")) {
            throttle.NoteProtocol(request.host, CURL_HTTP_VERSION_2_0);
            running.http2 = true;
        }
    }
}

void ParallelTransfers::Engine::RecoverStalledHosts()
{
    const auto now = Clock::now();
    const auto after = http::CappedTimeout(StalledAfter);
    if (now - stallsChecked < after / 10) {
        return;
    }
    stallsChecked = now;
    // What came since the last look, a tenth of the wait ago: close enough, and not a
    // look-up of the host on every turn of the loop.
    for (auto& [easy, running] : active) {
        const Request& request = *running.request;
        const std::uint64_t received = request.headers.lines.size() + request.bodySize;
        if (received != running.received) {
            running.received = received;
            running.lastReceived = now;
            lastHeard[request.host] = now;
        }
    }
    std::vector<CURL*> stalled;
    for (const auto& [easy, running] : active) {
        const Request& request = *running.request;
        const auto heard = lastHeard.find(request.host);
        if (heard != lastHeard.end() && now - heard->second > after && now - running.lastReceived > after
            && throttle.KnownHttp2(request.host) && request.attempts < MaxAttemptsPerRequest && !request.warmUp) {
            stalled.push_back(easy);
        }
    }
    // Not kept for reuse: the last of them to go closes the connection.
    for (CURL* easy : stalled) {
        curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    }
    for (CURL* easy : stalled) {
        const RequestPtr request = Release(active.find(easy));
        lastHeard[request->host] = now;
        std::unique_lock lock(mutex);
        ++counts.stalledAgain;
        if (!cancelled) {
            urgentQueue.PushFront(request);
            continue;
        }
        lock.unlock();
        request->code = CURLE_ABORTED_BY_CALLBACK;
        Complete(request);
    }
}

void ParallelTransfers::Engine::SpreadStreams()
{
    // libcurl fills a connection up to this many streams before it opens the next, so
    // the requests of a host spread evenly over its connections. It only grows: were it
    // lowered below the streams connections carry, more connections would open.
    const int connections = std::max(1, settings.connectionsPerHost);
    const long streams = std::clamp((throttle.MostInFlight() + connections - 1) / connections, 1,
                                    std::max(1, settings.streamsPerConnection));
    if (streams > streamsNow) {
        curl_multi_setopt(multi.get(), CURLMOPT_MAX_CONCURRENT_STREAMS, streams);
        streamsNow = streams;
    }
}

// Wake in time for the next delayed retry or the end of a host's pause.
int ParallelTransfers::Engine::PollTimeout() const
{
    const auto now = Clock::now();
    auto next = now + std::chrono::seconds(1);
    if (const auto due = retries.NextDue()) {
        next = std::min(next, *due);
    }
    if (const auto resume = throttle.NextResume(now)) {
        next = std::min(next, *resume);
    }
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(wait + 1, 0, 1000));
}

// Called under the mutex; takes requests in order, passing over hosts at their limit or
// paused. Requests for a host given up are moved to `refused`. A queue may hold thousands
// of requests for one host at its limit and is scanned on every turn of the loop: a host
// found waiting is passed over without asking again, and a long run of passed-over
// requests in either part of the queue ends the scan of that part (what lies behind
// them waits for the next turn).
void ParallelTransfers::Engine::TakeStartable(RequestQueue& from, std::vector<RequestPtr>& starting,
                                              std::vector<RequestPtr>& refused)
{
    constexpr int LongestPassOver = 256;
    const auto now = Clock::now();
    // Hosts at their limit, each with whether it was for requests that bring a body or
    // for the others: each kind has a share of its own.
    std::vector<std::pair<std::string, bool>> waiting;
    struct Part {
        std::deque<RequestPtr>& queue;
        std::deque<RequestPtr>::iterator at;
        int passedOver = 0;
        bool Open() const { return at != queue.end() && passedOver < LongestPassOver; }
    };
    Part parts[] = {{from.small, from.small.begin()}, {from.bodies, from.bodies.begin()}};
    while ((parts[0].Open() || parts[1].Open()) && starting.size() < idle.size()) {
        Part& part = !parts[1].Open()                                          ? parts[0]
                     : !parts[0].Open()                                        ? parts[1]
                     : (*parts[1].at)->queueOrder < (*parts[0].at)->queueOrder ? parts[1]
                                                                               : parts[0];
        auto& it = part.at;
        if ((*it)->abandoned) {
            (*it)->code = CURLE_ABORTED_BY_CALLBACK;
            (*it)->done = true;
            it = part.queue.erase(it);
            continue;
        }
        const bool body = BringsBody(**it);
        if (std::any_of(waiting.begin(), waiting.end(),
                        [&](const auto& at) { return at.first == (*it)->host && at.second == body; })) {
            ++part.passedOver;
            ++it;
            continue;
        }
        switch (throttle.Admit((*it)->host, body, now)) {
        case HostThrottle::Admission::Refuse:
            refused.push_back(std::move(*it));
            it = part.queue.erase(it);
            break;
        case HostThrottle::Admission::Wait:
            waiting.emplace_back((*it)->host, body);
            ++part.passedOver;
            ++it;
            break;
        case HostThrottle::Admission::Start:
            part.passedOver = 0;
            starting.push_back(std::move(*it));
            it = part.queue.erase(it);
            break;
        }
    }
}

void ParallelTransfers::Engine::Start(RequestPtr request)
{
    CURL* easy = idle.back();
    idle.pop_back();
    curl_easy_reset(easy);
    request->startedAt = Clock::now();
    if (!request->hopping) {
        ++request->attempts;
    }
    request->hopping = false;
    request->held.Attach(budget);
    CaptureResponse(easy, *request);

    Running running;
    running.routes = http::ApplyCommonOptions(easy);
    curl_easy_setopt(easy, CURLOPT_SHARE, share.get());
    curl_easy_setopt(easy, CURLOPT_URL, request->sentUrl.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    // Each hop is checked against the address policy before it is asked (FollowRedirect).
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request->sizeCap));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, LowSpeedBytesPerSecond);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, LowSpeedSeconds());
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(Deadline(request->sizeCap).count()));
    if (request->warmUp) {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(http::ScaledForTests(WarmUpDeadline).count()));
    }
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    // Once a host is known for HTTP/2, wait for a connection that can multiplex rather than
    // open one more. Only HTTPS can (HTTP/2 over TLS alone): over plain HTTP the wait would
    // last until a transfer on the host ends, which behind a slow answer is longer than the
    // time-out to connect. Before its first answer a host's first requests open their
    // connections side by side: waiting, they went out one at a time, most of them only
    // after the first answer, and the rest two round trips later on connections opened
    // then.
    const bool secure = text::GbkToLowerAscii(request->sentUrl.substr(0, 6)) == "https:";
    curl_easy_setopt(easy, CURLOPT_PIPEWAIT, secure && throttle.KnownHttp2(request->host) ? 1L : 0L);
    const Text lines = http::BuildRequestHeaders({}, 0, {}, true, true);
    for (const auto line : text::GbkSplit(lines, "\r\n")) {
        if (!line.empty()) {
            http::AppendToList(running.headers, std::string(line));
        }
    }
    AppendConditionHeaders(running.headers, *request);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, running.headers.get());
    running.body = BringsBody(*request);
    running.lastReceived = request->startedAt;
    running.request = std::move(request);
    active.emplace(easy, std::move(running));
    Count(&TransferCounts::requests);
    curl_multi_add_handle(multi.get(), easy);
}

void ParallelTransfers::Engine::Finished(CURL* easy, CURLcode result)
{
    // What libcurl says of the transfer stays with the handle once it is let go.
    RequestPtr request = Release(active.find(easy));
    lastHeard[request->host] = Clock::now();
    ReadResponse(easy, *request, result);
    char* redirect = nullptr;
    curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &redirect);
    const std::string location = redirect != nullptr ? redirect : "";
    long connects = 0;
    curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connects);
    long version = 0;
    curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &version);
    throttle.NoteProtocol(request->host, version);
    // It opened a connection or did not: either way it tells nothing of the host's answers.
    if (request->warmUp) {
        Complete(request);
        return;
    }
    const bool answered = Answered(*request);
    {
        std::lock_guard lock(mutex);
        counts.bodyBytes += request->bodySize;
        counts.slowDowns += answered && SlowsHost(request->status) ? 1 : 0;
    }
    // A kept-alive connection the server closed, as servers do after so many requests
    // (an HTTP/2 GOAWAY), says nothing about the host: it is no failure of the host's.
    const bool reused = connects == 0;
    const bool closedUnderIt =
        result != CURLE_OK && reused && request->statusLine.empty() && ClosedBeforeAnswer(result);
    if (!closedUnderIt) {
        throttle.NoteAnswer(*request, answered, retries);
    }
    if (FollowRedirect(request, location) || FallBackToHttp(request, result)) {
        return;
    }
    if (closedUnderIt && request->attempts < MaxAttemptsPerRequest) {
        std::lock_guard lock(mutex);
        if (!cancelled) {
            urgentQueue.PushFront(request);
            return;
        }
    }
    if (ScheduleRetry(request, answered)) {
        return;
    }
    Complete(request);
}

bool ParallelTransfers::Engine::FollowRedirect(RequestPtr& request, const std::string& location)
{
    // A 3xx without a Location is an answer as it stands.
    if (request->code != CURLE_OK || !IsRedirectStatus(request->status) || location.empty() || !Answered(*request)) {
        return false;
    }
    // An address given as plain http and fetched over https may still be redirected to
    // plain http: the step asked for no more than that.
    std::optional<std::string> refusal =
        http::AddressRefusal(location, request->upgraded ? std::string() : request->sentUrl);
    if (!refusal && request->redirects >= MaxRedirects) {
        refusal = reasons::Render(reasons::Kind::TooManyRedirects, {.number = MaxRedirects});
    }
    if (refusal) {
        request->code = CURLE_TOO_MANY_REDIRECTS;  // a redirect not followed
        request->stopReason = std::move(*refusal);
        return false;
    }
    std::lock_guard lock(mutex);
    if (cancelled) {
        request->code = CURLE_ABORTED_BY_CALLBACK;
        return false;
    }
    ++request->redirects;
    request->sentUrl = upgrade.Upgraded(location).value_or(location);
    request->host = HostOf(request->sentUrl);
    request->hopping = true;
    urgentQueue.PushFront(request);
    return true;
}

bool ParallelTransfers::Engine::FallBackToHttp(RequestPtr& request, CURLcode result)
{
    if (!request->upgraded || request->sentUrl != request->firstUrl || !request->statusLine.empty()) {
        return false;
    }
    std::lock_guard lock(mutex);
    if (cancelled) {
        return false;
    }
    if (!upgrade.FallBackAfter(request->firstUrl, result)) {
        return false;
    }
    counts.httpFallbacks = upgrade.FellBack().size();
    request->firstUrl = request->wireUrl;
    request->sentUrl = request->wireUrl;
    request->host = HostOf(request->wireUrl);
    request->upgraded = false;
    request->hopping = true;  // the same attempt, over the other scheme
    urgentQueue.PushFront(request);
    return true;
}

// A transient failure goes back to the queue after its back-off, while the run's budget
// of extra waiting lasts.
bool ParallelTransfers::Engine::ScheduleRetry(RequestPtr& request, bool answered)
{
    if (Cancelled() || !retries.Schedule(request, answered, throttle.GivenUp(request->host))) {
        return false;
    }
    Count(&TransferCounts::retries);
    return true;
}

void ParallelTransfers::Engine::AbortAll(std::vector<RequestPtr>& waiting)
{
    for (auto& [easy, running] : active) {
        curl_multi_remove_handle(multi.get(), easy);
        idle.push_back(easy);
        waiting.push_back(std::move(running.request));
    }
    active.clear();
    throttle.EndedAll();
    for (const RequestPtr& request : waiting) {
        request->code = CURLE_ABORTED_BY_CALLBACK;
        Complete(request);
    }
}

}  // namespace qm::transfer
