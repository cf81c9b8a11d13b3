#include "transfer/parallel_transfers.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <optional>
#include <random>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/files.h"
#include "transfer/request_policy.h"
#include "http/curl_setup.h"
#include "http/decode_response.h"
#include "http/get_bytes.h"
#include "http/headers.h"
#include "http/web_request.h"
#include "text/codepage.h"
#include "text/gbk.h"

namespace qm::transfer {
namespace {

using Clock = std::chrono::steady_clock;

// Enough handles for both hosts at their HTTP/2 limit; more would only wait.
constexpr std::size_t HandlePoolSize = 2 * StreamsPerHttp2Host;

enum class Kind {
    Text,     // a page or JSON: decoded text and status
    Picture,  // a numbered picture: tested for "404", then written or not by the caller
    File,     // a download: written by the engine when complete
};

struct Request {
    Kind kind = Kind::File;
    Text url;
    Text path;
    std::string wireUrl;
    std::string host;  // scheme and authority: the unit of the per-host limits
    int attempts = 0;
    // Set when the file at `path` came from this URL before: the answer may be 304.
    std::optional<std::time_t> ifModifiedSince;
    std::string ifNoneMatch;
    // The file at `path` is a body that passed the picture probe (read from its stamp).
    bool keptPassedProbe = false;

    // Filled by the worker while the transfer runs; read by others only once done.
    Bytes body;
    Text statusLine;
    bool tooLarge = false;
    long status = 0;
    CURLcode code = CURLE_OK;
    std::string etag;
    std::string retryAfter;
    std::time_t lastModified = -1;
    bool gaveUp = false;  // its host was given up for the run
    bool probedPresent = false;  // this body passed the picture probe
    Clock::time_point startedAt;

    bool done = false;  // under the engine's mutex
};
using RequestPtr = std::shared_ptr<Request>;

std::string HostOf(const std::string& wireUrl)
{
    const std::size_t scheme = wireUrl.find("://");
    const std::size_t from = scheme == std::string::npos ? 0 : scheme + 3;
    return wireUrl.substr(0, wireUrl.find_first_of("/?#", from));
}

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* request = static_cast<Request*>(user);
    const std::size_t n = size * count;
    return http::AppendWithinLimit(request->body, request->tooLarge, data, n) ? n : 0;
}

// Keeps the final response's status line: a redirect or an interim answer starts anew.
std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* request = static_cast<Request*>(user);
    const std::size_t n = size * count;
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    if (line.substr(0, 5) == "HTTP/") {
        request->statusLine = Text(line);
        request->etag.clear();
        request->retryAfter.clear();
        return n;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        return n;
    }
    const Text name = text::GbkToLowerAscii(line.substr(0, colon));
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
    }
    if (name == "etag") {
        request->etag = std::string(value);
    } else if (name == "retry-after") {
        request->retryAfter = std::string(value);
    }
    return n;
}

// The stamp of a written answer: the server's time for it (or the time of writing), and
// as origin the address, the entity tag, the server's time if it gave one, the file's
// time and whether the body passed the picture probe. A later run sends conditions only
// for the same address, and only while the file's time is still the one written: a file
// changed since is fetched whole. A 304 then means the file is the body that passed.
platform::FileStamp StampOf(const Request& request)
{
    platform::FileStamp stamp;
    stamp.modified = request.lastModified >= 0 ? request.lastModified : std::time(nullptr);
    stamp.origin = request.wireUrl + "\n" + request.etag + "\n"
                   + (request.lastModified >= 0 ? std::to_string(request.lastModified) : std::string()) + "\n"
                   + std::to_string(*stamp.modified) + "\n" + (request.probedPresent ? "present" : "");
    return stamp;
}

void SetConditions(Request& request, const platform::FileStamp& stamp)
{
    const std::vector<std::string_view> fields = text::GbkSplit(stamp.origin, "\n");
    if (fields.size() != 5 || fields[0] != request.wireUrl || !stamp.modified
        || fields[3] != std::to_string(*stamp.modified)) {
        return;
    }
    request.ifNoneMatch = std::string(fields[1]);
    if (!fields[2].empty()) {
        request.ifModifiedSince = *stamp.modified;
    }
    request.keptPassedProbe = fields[4] == "present";
}

bool Conditional(const Request& request)
{
    return request.ifModifiedSince.has_value() || !request.ifNoneMatch.empty();
}

bool NotModified(const Request& request)
{
    return request.code == CURLE_OK && request.status == 304 && Conditional(request);
}

// A response arrived: a status line with a status, and the body was not refused.
bool Answered(const Request& request)
{
    return request.status > 0 && !request.statusLine.empty() && !request.tooLarge;
}

// "404 Not Found" from "HTTP/1.1 404 Not Found"; "404" from "HTTP/2 404".
std::string StatusReason(const Request& request)
{
    const std::size_t space = request.statusLine.find(' ');
    return space == Text::npos ? std::to_string(request.status) : request.statusLine.substr(space + 1);
}

std::string TransferError(const Request& request)
{
    if (request.gaveUp) {
        return "server not reachable (given up after repeated failures)";
    }
    return request.tooLarge ? "body larger than the size limit" : curl_easy_strerror(request.code);
}

std::string AfterAttempts(const Request& request)
{
    return request.attempts > 1 ? " (after " + std::to_string(request.attempts) + " attempts)" : std::string();
}

// A reused connection the server had already closed fails before any answer; the same
// request on a new connection is expected to succeed.
bool ClosedBeforeAnswer(CURLcode code)
{
    return code == CURLE_SEND_ERROR || code == CURLE_RECV_ERROR || code == CURLE_GOT_NOTHING || code == CURLE_HTTP2
           || code == CURLE_HTTP2_STREAM;
}

bool FileExists(const Text& path)
{
    std::error_code error;
    return std::filesystem::exists(platform::ToLinuxPath(path), error);
}

struct ShareDeleter {
    void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// What a running transfer holds besides its request.
struct Running {
    RequestPtr request;
    http::SlistHandle routes;
    http::SlistHandle headers;
};

}  // namespace

struct ParallelTransfers::Engine {
    explicit Engine(ParallelTransfers& transfers)
        : owner(transfers)
    {
        http::EnsureCurlGlobal();
        // The run's own DNS answers and TLS sessions; the multi keeps its connections.
        // Only the worker uses the share, so it needs no locks.
        share.reset(curl_share_init());
        curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        multi.reset(curl_multi_init());
        curl_multi_setopt(multi.get(), CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
        curl_multi_setopt(multi.get(), CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(ConnectionsPerHttp1Host));
        curl_multi_setopt(multi.get(), CURLMOPT_MAX_CONCURRENT_STREAMS, static_cast<long>(StreamsPerHttp2Host));
        for (std::size_t i = 0; i < HandlePoolSize; ++i) {
            pool.emplace_back(curl_easy_init());
            idle.push_back(pool.back().get());
        }
        worker = std::thread([this] { Loop(); });
    }

    ~Engine()
    {
        {
            std::lock_guard lock(mutex);
            closing = true;
            cancelled = true;
        }
        curl_multi_wakeup(multi.get());
        worker.join();
        for (auto& [easy, running] : active) {
            curl_multi_remove_handle(multi.get(), easy);
        }
    }

    RequestPtr NewRequest(Kind kind, const Text& url, const Text& path)
    {
        auto request = std::make_shared<Request>();
        request->kind = kind;
        request->url = url;
        request->path = path;
        request->wireUrl = http::RequestUrl(url);
        request->host = HostOf(request->wireUrl);
        return request;
    }

    // Waiting callers go first so that the step can go on queuing work.
    void Submit(const RequestPtr& request, bool urgent)
    {
        {
            std::lock_guard lock(mutex);
            if (cancelled) {
                request->code = CURLE_ABORTED_BY_CALLBACK;
                request->done = true;
                return;
            }
            (urgent ? urgentQueue : queue).push_back(request);
        }
        curl_multi_wakeup(multi.get());
    }

    void Wait(const RequestPtr& request)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return request->done; });
    }

    bool Closing()
    {
        std::lock_guard lock(mutex);
        return closing;
    }

    bool Cancelled()
    {
        std::lock_guard lock(mutex);
        return cancelled;
    }

    // A download's answer joins the writes of its path; they are made in the order asked.
    void QueueWrite(const RequestPtr& request)
    {
        std::lock_guard lock(mutex);
        writes[request->path].push_back(request);
        ++pendingWrites;
    }

    void Complete(const RequestPtr& request)
    {
        // Once done, the waiting step owns the request again (a probe may turn into a
        // file write), so what the worker needs of it is read before that.
        bool isFile = false;
        Text path;
        {
            std::lock_guard lock(mutex);
            isFile = request->kind == Kind::File;
            if (isFile) {
                path = request->path;
            }
            request->done = true;
        }
        changed.notify_all();
        if (isFile) {
            DrainWrites(path);
        }
    }

    // Writes every finished answer at the head of the path's line. Whoever finds the line
    // being written leaves it to that writer, who looks again before it stops.
    void DrainWrites(const Text& path)
    {
        std::unique_lock lock(mutex);
        auto line = writes.find(path);
        if (line == writes.end() || drainingPaths.count(path) != 0) {
            return;
        }
        drainingPaths.insert(path);
        while (!line->second.empty() && line->second.front()->done) {
            RequestPtr request = std::move(line->second.front());
            line->second.pop_front();
            const bool skip = cancelled;
            lock.unlock();
            if (!skip) {
                WriteAnswer(*request);
            }
            request->body = {};
            lock.lock();
            --pendingWrites;
        }
        drainingPaths.erase(path);
        if (line->second.empty()) {
            writes.erase(line);
        }
        lock.unlock();
        changed.notify_all();
    }

    // Only a good, non-empty answer is written, as by one download at a time; a 304 to a
    // conditional request keeps the file that is there.
    void WriteAnswer(const Request& request)
    {
        if (NotModified(request)) {
            std::lock_guard lock(mutex);
            ++counts.notModified;
            return;
        }
        if (request.code != CURLE_OK || request.status < 200 || request.status >= 400 || request.status == 304) {
            owner.RecordFailure({request.url, request.path,
                                 (request.code == CURLE_OK ? "status " + std::to_string(request.status)
                                                           : TransferError(request))
                                     + AfterAttempts(request)});
            return;
        }
        const platform::FileStamp stamp = StampOf(request);
        if (!owner.StoreAnswer(request.url, request.path, request.body, &stamp)) {
            return;
        }
        std::lock_guard lock(mutex);
        writtenPaths.insert(request.path);
    }

    // Conditions for a request whose file is there from an earlier run. A path this run
    // has written, or will write first, holds something else by the time this answer lands.
    void AddConditions(Request& request)
    {
        {
            std::lock_guard lock(mutex);
            if (writes.count(request.path) != 0 || writtenPaths.count(request.path) != 0) {
                return;
            }
        }
        if (const auto stamp = platform::ReadFileStamp(request.path)) {
            SetConditions(request, *stamp);
        }
    }

    void WaitForPath(const Text& path)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return writes.count(path) == 0; });
    }

    // --- the worker's side; `active`, `idle`, `inFlight` and `http2Hosts` are its own ---

    void Loop()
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
                    for (auto& [when, request] : delayed) {
                        starting.push_back(std::move(request));
                    }
                    delayed.clear();
                } else {
                    for (auto due = delayed.begin(); due != delayed.end() && due->first <= Clock::now();) {
                        urgentQueue.push_front(std::move(due->second));
                        due = delayed.erase(due);
                    }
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
                if (Closing()) {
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
    int PollTimeout() const
    {
        auto next = Clock::now() + std::chrono::seconds(1);
        if (!delayed.empty()) {
            next = std::min(next, delayed.begin()->first);
        }
        for (const auto& [host, state] : hosts) {
            if (state.pausedUntil > Clock::now()) {
                next = std::min(next, state.pausedUntil);
            }
        }
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
        return static_cast<int>(std::clamp<long long>(wait + 1, 0, 1000));
    }

    int NominalLimit(const std::string& host) const
    {
        return http2Hosts.count(host) != 0 ? StreamsPerHttp2Host : ConnectionsPerHttp1Host;
    }

    int HostLimit(const std::string& host) const
    {
        const auto state = hosts.find(host);
        const int nominal = NominalLimit(host);
        return state == hosts.end() || state->second.limit == 0 ? nominal : std::min(nominal, state->second.limit);
    }

    // Called under the mutex; takes requests in order, passing over hosts at their limit
    // or paused. Requests for a host given up are moved to `refused`.
    void TakeStartable(std::deque<RequestPtr>& from, std::vector<RequestPtr>& starting,
                       std::vector<RequestPtr>& refused)
    {
        const auto now = Clock::now();
        for (auto it = from.begin(); it != from.end() && starting.size() < idle.size();) {
            const auto state = hosts.find((*it)->host);
            if (state != hosts.end() && state->second.givenUp) {
                refused.push_back(std::move(*it));
                it = from.erase(it);
                continue;
            }
            int& count = inFlight[(*it)->host];
            if (count >= HostLimit((*it)->host) || (state != hosts.end() && state->second.pausedUntil > now)) {
                ++it;
                continue;
            }
            ++count;
            starting.push_back(std::move(*it));
            it = from.erase(it);
        }
    }

    void Start(RequestPtr request)
    {
        CURL* easy = idle.back();
        idle.pop_back();
        curl_easy_reset(easy);
        request->body.clear();
        request->statusLine.clear();
        request->tooLarge = false;
        request->status = 0;
        request->code = CURLE_OK;
        request->etag.clear();
        request->retryAfter.clear();
        request->lastModified = -1;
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
        curl_easy_setopt(easy, CURLOPT_FILETIME, 1L);
        const Text lines = http::BuildRequestHeaders({}, 0, {}, true, true);
        for (const auto line : text::GbkSplit(lines, "\r\n")) {
            if (!line.empty()) {
                http::AppendToList(running.headers, std::string(line));
            }
        }
        if (request->ifModifiedSince) {
            http::AppendToList(running.headers, "If-Modified-Since: " + HttpDate(*request->ifModifiedSince));
        }
        if (!request->ifNoneMatch.empty()) {
            http::AppendToList(running.headers, "If-None-Match: " + request->ifNoneMatch);
        }
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, running.headers.get());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, request.get());
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, request.get());
        running.request = std::move(request);
        active.emplace(easy, std::move(running));
        {
            std::lock_guard lock(mutex);
            ++counts.requests;
        }
        curl_multi_add_handle(multi.get(), easy);
    }

    void Finished(CURL* easy, CURLcode result)
    {
        auto found = active.find(easy);
        RequestPtr request = std::move(found->second.request);
        active.erase(found);
        request->code = result;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &request->status);
        long connects = 0;
        curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connects);
        long version = 0;
        curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &version);
        if (version == CURL_HTTP_VERSION_2_0) {
            http2Hosts.insert(request->host);
        }
        curl_off_t fileTime = -1;
        if (curl_easy_getinfo(easy, CURLINFO_FILETIME_T, &fileTime) == CURLE_OK && fileTime >= 0) {
            request->lastModified = static_cast<std::time_t>(fileTime);
        }
        curl_multi_remove_handle(multi.get(), easy);
        idle.push_back(easy);
        --inFlight[request->host];
        {
            std::lock_guard lock(mutex);
            counts.bodyBytes += request->body.size();
        }
        const bool answered = Answered(*request);
        NoteHostAnswer(*request, answered);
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

    // A host that answers 429 or 503 gets fewer requests at once and a pause; good
    // answers give the requests back step by step. A host that answers nothing, many
    // times in a row, is given up.
    void NoteHostAnswer(const Request& request, bool answered)
    {
        HostState& state = hosts[request.host];
        if (!answered) {
            if (request.code != CURLE_OK && !request.tooLarge && IsTransientTransportError(request.code)
                && ++state.failuresInARow >= HostFailuresBeforeGivingUp) {
                state.givenUp = true;
            }
            return;
        }
        state.failuresInARow = 0;
        if (SlowsHost(request.status)) {
            state.limit = std::max(1, HostLimit(request.host) / 2);
            state.goodAnswers = 0;
            // The pause comes out of the run's budget too: a host that refuses everything
            // ends up served one request at a time, not paused without end.
            const auto wait = ScaledForTests(BackOff(request.attempts, RetryAfterOf(request), random()));
            const auto until = Clock::now() + wait;
            if (until > state.pausedUntil) {
                const auto added = std::chrono::duration_cast<std::chrono::milliseconds>(
                    until - std::max(state.pausedUntil, Clock::now()));
                if (retryWaitSpent + added <= ScaledForTests(RunRetryBudget)) {
                    retryWaitSpent += added;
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

    std::optional<std::chrono::milliseconds> RetryAfterOf(const Request& request) const
    {
        return request.retryAfter.empty() ? std::nullopt : ParseRetryAfter(request.retryAfter, std::time(nullptr));
    }

    // A transient failure goes back to the queue after its back-off, while the run's
    // budget of extra waiting lasts.
    bool ScheduleRetry(RequestPtr& request, bool answered)
    {
        // A body cut short came with a status line, but is a transport failure all the same.
        const bool transient = request->code != CURLE_OK
                                   ? !request->tooLarge && IsTransientTransportError(request->code)
                                   : answered && IsTransientStatus(request->status);
        const auto state = hosts.find(request->host);
        if (!transient || request->attempts >= MaxAttemptsPerRequest
            || (state != hosts.end() && state->second.givenUp)) {
            return false;
        }
        const auto wait = ScaledForTests(BackOff(request->attempts, RetryAfterOf(*request), random()));
        auto cost = wait;
        if (request->code == CURLE_OPERATION_TIMEDOUT) {
            cost += std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - request->startedAt);
        }
        if (retryWaitSpent + cost > ScaledForTests(RunRetryBudget)) {
            return false;
        }
        std::lock_guard lock(mutex);
        if (cancelled) {
            return false;
        }
        retryWaitSpent += cost;
        ++counts.retries;
        delayed.emplace(Clock::now() + wait, std::move(request));
        return true;
    }

    void AbortAll(std::vector<RequestPtr>& waiting)
    {
        for (auto& [easy, running] : active) {
            curl_multi_remove_handle(multi.get(), easy);
            idle.push_back(easy);
            waiting.push_back(std::move(running.request));
        }
        active.clear();
        inFlight.clear();
        for (const RequestPtr& request : waiting) {
            request->code = CURLE_ABORTED_BY_CALLBACK;
            Complete(request);
        }
    }

    ParallelTransfers& owner;
    std::unique_ptr<CURLSH, ShareDeleter> share;
    std::unique_ptr<CURLM, MultiDeleter> multi;
    std::vector<http::EasyHandle> pool;

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<RequestPtr> urgentQueue;
    std::deque<RequestPtr> queue;
    std::map<Text, std::deque<RequestPtr>> writes;
    std::set<Text> drainingPaths;
    std::size_t pendingWrites = 0;
    std::map<Text, RequestPtr> prefetched;
    // Hints in the order given, for dropping the oldest; a taken one is already gone.
    std::deque<std::weak_ptr<Request>> prefetchOrder;
    std::map<Text, RequestPtr> earlyPages;
    std::map<Text, FetchedText> pages;
    std::set<Text> writtenPaths;
    TransferCounts counts;
    bool cancelled = false;
    bool closing = false;

    std::vector<CURL*> idle;
    std::map<CURL*, Running> active;
    std::map<std::string, int> inFlight;
    std::set<std::string> http2Hosts;
    struct HostState {
        Clock::time_point pausedUntil;
        int limit = 0;  // requests at once while slowed down; 0 when not
        int goodAnswers = 0;
        int failuresInARow = 0;
        bool givenUp = false;
    };
    std::map<std::string, HostState> hosts;
    std::multimap<Clock::time_point, RequestPtr> delayed;
    std::chrono::milliseconds retryWaitSpent{0};
    std::minstd_rand random{std::random_device{}()};
    std::thread worker;
};

ParallelTransfers::ParallelTransfers(std::stop_token stop)
    : engine_(std::make_unique<Engine>(*this))
    , onStop_(std::move(stop), [this] { Cancel(); })
{
}

ParallelTransfers::~ParallelTransfers() = default;

FetchedText ParallelTransfers::FetchText(const Text& url)
{
    {
        std::lock_guard lock(engine_->mutex);
        if (const auto page = engine_->pages.find(url); page != engine_->pages.end()) {
            ++engine_->counts.pageHits;
            return page->second;
        }
    }
    if (!http::CrackUrl(url).ok) {
        RecordFailure({url, {}, text::Gbk("701 解析URL地址失败!")});
        return {};
    }
    RequestPtr request;
    {
        std::lock_guard lock(engine_->mutex);
        if (const auto early = engine_->earlyPages.find(url); early != engine_->earlyPages.end()) {
            request = std::move(early->second);
            engine_->earlyPages.erase(early);
        }
    }
    if (!request) {
        request = engine_->NewRequest(Kind::Text, url, {});
        engine_->Submit(request, true);
    }
    engine_->Wait(request);
    FetchedText result;
    if (Answered(*request)) {
        result.text = http::DecodeResponseText(request->body);
        result.status = request->status;
        result.answered = true;
    }
    if (!result.answered || result.status >= 400) {
        if (!engine_->Cancelled()) {
            RecordFailure({url, {}, result.answered ? StatusReason(*request) : TransferError(*request)});
        }
        return result;
    }
    // A body cut short is used once, as it came, but asked for again next time.
    if (request->code == CURLE_OK) {
        std::lock_guard lock(engine_->mutex);
        engine_->pages.emplace(url, result);
    }
    return result;
}

Text ParallelTransfers::Probe(const Text& url)
{
    if (!http::CrackUrl(url).ok) {
        return {};
    }
    const RequestPtr request = engine_->NewRequest(Kind::Picture, url, {});
    engine_->Submit(request, true);
    engine_->Wait(request);
    return Answered(*request) ? http::DecodeResponseText(request->body) : Text();
}

bool ParallelTransfers::ProbeAndDownload(const Text& url, const Text& path)
{
    // An address the probe cannot send counts as present, and the download tries it.
    if (!http::CrackUrl(url).ok) {
        DownloadFile(url, path);
        return false;
    }
    RequestPtr request;
    {
        std::lock_guard lock(engine_->mutex);
        if (const auto early = engine_->prefetched.find(url); early != engine_->prefetched.end()) {
            // Asked early for another file, or with conditions this run has since made stale.
            const bool stale = early->second->path != path
                               || (Conditional(*early->second)
                                   && (engine_->writes.count(path) != 0 || engine_->writtenPaths.count(path) != 0));
            if (!stale) {
                request = std::move(early->second);
            }
            engine_->prefetched.erase(early);
        }
    }
    if (!request) {
        request = engine_->NewRequest(Kind::Picture, url, path);
        engine_->AddConditions(*request);
        engine_->Submit(request, true);
    }
    engine_->Wait(request);
    if (engine_->Cancelled()) {
        return true;
    }
    // Unchanged since this file was written: the file is what the probe would have read.
    if (NotModified(*request)) {
        {
            std::lock_guard lock(engine_->mutex);
            ++engine_->counts.notModified;
        }
        if (request->keptPassedProbe) {
            return false;
        }
        // Written by a download whose probe had no answer: the kept file is the text.
        const auto kept = platform::ReadWholeFile(path);
        return kept && text::GbkContains(http::DecodeResponseText(*kept), "404");
    }
    // The probe's text is the body up to its first zero byte, decoded as a page would be.
    if (Answered(*request) && text::GbkContains(http::DecodeResponseText(request->body), "404")) {
        return true;
    }
    if (request->code != CURLE_OK || !Answered(*request)) {
        // Present by the probe's rule, but no whole answer: the download asks again.
        DownloadFile(url, path);
        return false;
    }
    request->kind = Kind::File;
    request->path = path;
    request->probedPresent = true;
    engine_->QueueWrite(request);
    engine_->DrainWrites(path);
    return false;
}

void ParallelTransfers::Prefetch(const std::vector<Picture>& pictures)
{
    std::vector<RequestPtr> early;
    {
        std::lock_guard lock(engine_->mutex);
        for (const Picture& picture : pictures) {
            if (!http::CrackUrl(picture.url).ok || engine_->prefetched.count(picture.url) != 0) {
                continue;
            }
            early.push_back(engine_->NewRequest(Kind::Picture, picture.url, picture.path));
            engine_->prefetched.emplace(picture.url, early.back());
            engine_->prefetchOrder.push_back(early.back());
        }
        // Hints nobody took (numbers after a missing one) make way for newer ones.
        while (engine_->prefetchOrder.size() > MaxPrefetchedPictures) {
            // Only that hint: the same address may have been asked for again since.
            if (const RequestPtr oldest = engine_->prefetchOrder.front().lock()) {
                if (const auto entry = engine_->prefetched.find(oldest->url);
                    entry != engine_->prefetched.end() && entry->second == oldest) {
                    engine_->prefetched.erase(entry);
                }
            }
            engine_->prefetchOrder.pop_front();
        }
    }
    for (const RequestPtr& request : early) {
        engine_->AddConditions(*request);
        engine_->Submit(request, true);
    }
}

void ParallelTransfers::PrefetchText(const std::vector<Text>& urls)
{
    std::vector<RequestPtr> early;
    {
        std::lock_guard lock(engine_->mutex);
        for (const Text& url : urls) {
            if (!http::CrackUrl(url).ok || engine_->pages.count(url) != 0 || engine_->earlyPages.count(url) != 0) {
                continue;
            }
            early.push_back(engine_->NewRequest(Kind::Text, url, {}));
            engine_->earlyPages.emplace(url, early.back());
        }
    }
    for (const RequestPtr& request : early) {
        engine_->Submit(request, true);
    }
}

void ParallelTransfers::DownloadFile(const Text& url, const Text& path)
{
    // libcurl would guess a scheme for a bare host name; only full addresses are fetched.
    if (!http::IsWebUrl(url)) {
        RecordFailure({url, path, "not an http or https URL"});
        return;
    }
    const RequestPtr request = engine_->NewRequest(Kind::File, url, path);
    engine_->AddConditions(*request);
    engine_->QueueWrite(request);
    engine_->Submit(request, false);
    if (engine_->Cancelled()) {
        engine_->DrainWrites(path);
    }
}

void ParallelTransfers::WriteText(const Text& path, const Text& text, bool keepExisting)
{
    // An earlier download to this path must land first, or it would win over this text.
    engine_->WaitForPath(path);
    if (keepExisting && FileExists(path)) {
        return;
    }
    if (const platform::IoResult written = platform::WriteWholeFile(path, text::BytesFromText(text)); !written) {
        RecordFailure({{}, path, written.reason});
        return;
    }
    std::lock_guard lock(engine_->mutex);
    engine_->writtenPaths.insert(path);
}

void ParallelTransfers::CreateFolder(const Text& path)
{
    engine_->WaitForPath(path);
    if (const platform::IoResult created = platform::CreateFolder(path); !created) {
        RecordFailure({{}, path, created.reason});
    }
}

void ParallelTransfers::Finish()
{
    std::unique_lock lock(engine_->mutex);
    engine_->prefetched.clear();
    engine_->prefetchOrder.clear();
    engine_->earlyPages.clear();
    engine_->changed.wait(lock, [this] { return engine_->pendingWrites == 0; });
}

void ParallelTransfers::Cancel()
{
    {
        std::lock_guard lock(engine_->mutex);
        engine_->cancelled = true;
    }
    curl_multi_wakeup(engine_->multi.get());
}

TransferCounts ParallelTransfers::Counts() const
{
    std::lock_guard lock(engine_->mutex);
    return engine_->counts;
}

}  // namespace qm::transfer
