#include "download/parallel_transfers.h"

#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "app/platform/files.h"
#include "http/curl_setup.h"
#include "http/decode_response.h"
#include "http/get_bytes.h"
#include "http/headers.h"
#include "http/web_request.h"
#include "text/codepage.h"
#include "text/gbk.h"

namespace qm::download {
namespace {

// Enough handles for both hosts at their HTTP/2 limit; more would only wait.
constexpr std::size_t HandlePoolSize = 2 * StreamsPerHttp2Host;
// A request whose kept-alive connection the server had closed is sent again this often.
constexpr int MaxAttempts = 3;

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

    // Filled by the worker while the transfer runs; read by others only once done.
    Bytes body;
    Text statusLine;
    bool tooLarge = false;
    long status = 0;
    CURLcode code = CURLE_OK;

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
    }
    return n;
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
    return request.tooLarge ? "body larger than the size limit" : curl_easy_strerror(request.code);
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

    // Only a good, non-empty answer is written, as by one download at a time.
    void WriteAnswer(const Request& request)
    {
        if (request.code != CURLE_OK || request.status < 200 || request.status >= 400) {
            owner.RecordFailure({request.url, request.path,
                                 request.code == CURLE_OK ? "status " + std::to_string(request.status)
                                                          : TransferError(request)});
            return;
        }
        if (request.body.empty()) {
            owner.RecordFailure({request.url, request.path, "empty answer"});
            return;
        }
        if (const platform::IoResult written = platform::WriteWholeFile(request.path, request.body); !written) {
            owner.RecordFailure({request.url, request.path, written.reason});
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
            bool abort = false;
            {
                std::lock_guard lock(mutex);
                abort = cancelled;
                if (abort) {
                    for (auto* waiting : {&urgentQueue, &queue}) {
                        starting.insert(starting.end(), waiting->begin(), waiting->end());
                        waiting->clear();
                    }
                } else {
                    TakeStartable(urgentQueue, starting);
                    TakeStartable(queue, starting);
                }
                if (closing && active.empty() && starting.empty()) {
                    break;
                }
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
            while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
                if (message->msg == CURLMSG_DONE) {
                    Finished(message->easy_handle, message->data.result);
                }
            }
            curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
        }
    }

    int HostLimit(const std::string& host) const
    {
        return http2Hosts.count(host) != 0 ? StreamsPerHttp2Host : ConnectionsPerHttp1Host;
    }

    // Called under the mutex; takes requests in order, passing over hosts at their limit.
    void TakeStartable(std::deque<RequestPtr>& from, std::vector<RequestPtr>& starting)
    {
        for (auto it = from.begin(); it != from.end() && starting.size() < idle.size();) {
            int& count = inFlight[(*it)->host];
            if (count >= HostLimit((*it)->host)) {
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
        curl_multi_remove_handle(multi.get(), easy);
        idle.push_back(easy);
        --inFlight[request->host];
        {
            std::lock_guard lock(mutex);
            counts.bodyBytes += request->body.size();
        }
        const bool reused = connects == 0;
        if (result != CURLE_OK && reused && request->statusLine.empty() && ClosedBeforeAnswer(result)
            && request->attempts < MaxAttempts) {
            std::lock_guard lock(mutex);
            if (!cancelled) {
                urgentQueue.push_front(std::move(request));
                return;
            }
        }
        Complete(request);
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
    std::map<Text, FetchedText> pages;
    TransferCounts counts;
    bool cancelled = false;
    bool closing = false;

    std::vector<CURL*> idle;
    std::map<CURL*, Running> active;
    std::map<std::string, int> inFlight;
    std::set<std::string> http2Hosts;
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
    const RequestPtr request = engine_->NewRequest(Kind::Text, url, {});
    engine_->Submit(request, true);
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
            request = std::move(early->second);
            engine_->prefetched.erase(early);
        }
    }
    if (!request) {
        request = engine_->NewRequest(Kind::Picture, url, {});
        engine_->Submit(request, true);
    }
    engine_->Wait(request);
    if (engine_->Cancelled()) {
        return true;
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
    engine_->QueueWrite(request);
    engine_->DrainWrites(path);
    return false;
}

void ParallelTransfers::Prefetch(const std::vector<Text>& urls)
{
    std::vector<RequestPtr> early;
    {
        std::lock_guard lock(engine_->mutex);
        // What the previous hint asked for and nobody took is no longer wanted.
        engine_->prefetched.clear();
        for (const Text& url : urls) {
            if (!http::CrackUrl(url).ok || engine_->prefetched.count(url) != 0) {
                continue;
            }
            early.push_back(engine_->NewRequest(Kind::Picture, url, {}));
            engine_->prefetched.emplace(url, early.back());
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
    }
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

}  // namespace qm::download
