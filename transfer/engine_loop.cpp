#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "http/headers.h"
#include "text/gbk.h"
#include "transfer/conditions.h"
#include "transfer/engine.h"
#include "transfer/request_policy.h"
#include "transfer/response_capture.h"

namespace qm::transfer {
namespace {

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
            if (abort) {
                for (auto* waiting : {&urgentQueue, &queue}) {
                    starting.insert(starting.end(), waiting->begin(), waiting->end());
                    waiting->clear();
                }
                retries.TakeAll(starting);
            } else {
                retries.TakeDue(urgentQueue);
                TakeStartable(urgentQueue, starting, refused);
                TakeStartable(queue, starting, refused);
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
        }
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
        // A finished transfer frees a handle and a place in its host's share: start
        // what waits for them before sleeping.
        if (!finished) {
            curl_multi_poll(multi.get(), nullptr, 0, PollTimeout(), nullptr);
        }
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
// paused. Requests for a host given up are moved to `refused`.
void ParallelTransfers::Engine::TakeStartable(std::deque<RequestPtr>& from, std::vector<RequestPtr>& starting,
                                              std::vector<RequestPtr>& refused)
{
    const auto now = Clock::now();
    for (auto it = from.begin(); it != from.end() && starting.size() < idle.size();) {
        switch (throttle.Admit((*it)->host, now)) {
        case HostThrottle::Admission::Refuse:
            refused.push_back(std::move(*it));
            it = from.erase(it);
            break;
        case HostThrottle::Admission::Wait:
            ++it;
            break;
        case HostThrottle::Admission::Start:
            starting.push_back(std::move(*it));
            it = from.erase(it);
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
    ++request->attempts;

    Running running;
    running.routes = http::ApplyCommonOptions(easy);
    curl_easy_setopt(easy, CURLOPT_SHARE, share.get());
    curl_easy_setopt(easy, CURLOPT_URL, request->wireUrl.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    // Wait for a connection that can multiplex rather than open one more.
    curl_easy_setopt(easy, CURLOPT_PIPEWAIT, 1L);
    const Text lines = http::BuildRequestHeaders({}, 0, {}, true, true);
    for (const auto line : text::GbkSplit(lines, "\r\n")) {
        if (!line.empty()) {
            http::AppendToList(running.headers, std::string(line));
        }
    }
    AppendConditionHeaders(running.headers, *request);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, running.headers.get());
    CaptureResponse(easy, *request);
    running.request = std::move(request);
    active.emplace(easy, std::move(running));
    Count(&TransferCounts::requests);
    curl_multi_add_handle(multi.get(), easy);
}

void ParallelTransfers::Engine::Finished(CURL* easy, CURLcode result)
{
    auto found = active.find(easy);
    RequestPtr request = std::move(found->second.request);
    active.erase(found);
    ReadResponse(easy, *request, result);
    long connects = 0;
    curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connects);
    long version = 0;
    curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &version);
    throttle.NoteProtocol(request->host, version);
    curl_multi_remove_handle(multi.get(), easy);
    idle.push_back(easy);
    throttle.Ended(request->host);
    {
        std::lock_guard lock(mutex);
        counts.bodyBytes += request->body.size();
    }
    const bool answered = Answered(*request);
    throttle.NoteAnswer(*request, answered, retries);
    const bool reused = connects == 0;
    if (result != CURLE_OK && reused && request->statusLine.empty() && ClosedBeforeAnswer(result)
        && request->attempts < MaxAttemptsPerRequest) {
        std::lock_guard lock(mutex);
        if (!cancelled) {
            urgentQueue.push_front(std::move(request));
            return;
        }
    }
    if (ScheduleRetry(request, answered)) {
        return;
    }
    Complete(request);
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
