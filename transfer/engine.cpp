#include "transfer/engine.h"

#include <algorithm>
#include <optional>
#include <string>

#include "transfer/conditions.h"
#include "transfer/response_capture.h"

namespace qm::transfer {

bool BringsBody(const Request& request)
{
    return request.kind != Kind::Page && !Conditional(request);
}

ParallelTransfers::Engine::Engine(ParallelTransfers& transfers, const EngineSettings& engineSettings)
    : owner(transfers)
    , settings(engineSettings)
{
    http::EnsureCurlGlobal();
    // The run's own DNS answers and TLS sessions; the multi keeps its connections.
    // Only the worker uses the share, so it needs no locks.
    share.reset(curl_share_init());
    curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    multi.reset(curl_multi_init());
    curl_multi_setopt(multi.get(), CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
    // libcurl 7.88 does not give a transfer a connection of its host that is still being
    // made: each that finds the host's connections full while one is on its way opens one
    // more, so that a burst of a few hundred requests (a re-run's conditional ones) opened
    // hundreds of connections, each a TLS handshake. At this limit a transfer waits in
    // libcurl's queue instead, let out as soon as a connection has room; the host's limits
    // (HostThrottle) keep that queue short.
    curl_multi_setopt(multi.get(), CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(settings.connectionsPerHost));
    // Unless told, libcurl keeps four connections for each transfer it holds at the moment
    // one is given back, and closes the oldest beyond that: while few transfers ran (those
    // opening the hosts' connections ahead, the end of a run) it closed connections the next
    // requests were to take. Room for four hosts at their limit: the program's two, over
    // https and plain http.
    curl_multi_setopt(multi.get(), CURLMOPT_MAXCONNECTS, static_cast<long>(4 * settings.connectionsPerHost));
    // A fixed pool: enough handles for one host at its HTTP/2 limit and the other's
    // connections. Beyond that the hosts share them, and what a step waits for takes the
    // next one that comes free.
    const auto handles = static_cast<std::size_t>(settings.requestsPerHttp2Host + settings.connectionsPerHost);
    for (std::size_t i = 0; i < handles; ++i) {
        pool.emplace_back(curl_easy_init());
        idle.push_back(pool.back().get());
    }
    worker = std::thread([this] { Loop(); });
}

// The worker aborts what is left, which settles every file still pending, before it ends.
ParallelTransfers::Engine::~Engine()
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

void ParallelTransfers::Engine::Submit(const RequestPtr& request, Lane lane)
{
    {
        std::lock_guard lock(mutex);
        if (cancelled) {
            request->code = CURLE_ABORTED_BY_CALLBACK;
            request->done = true;
            return;
        }
        if (std::optional<std::string> https = upgrade.Upgraded(request->firstUrl)) {
            request->firstUrl = std::move(*https);
            request->sentUrl = request->firstUrl;
            request->host = HostOf(request->firstUrl);
            request->upgraded = true;
        }
        (lane == Lane::Waited          ? urgentQueue
         : lane == Lane::Queued        ? queue
         : request->kind == Kind::Page ? earlyPageQueue
                                       : earlyQueue)
            .PushBack(request);
    }
    curl_multi_wakeup(multi.get());
}

void ParallelTransfers::Engine::Promote(const RequestPtr& request)
{
    std::lock_guard lock(mutex);
    for (auto* early : {&earlyPageQueue, &earlyQueue}) {
        if (early->Remove(request)) {
            urgentQueue.PushBack(request);
            return;
        }
    }
}

void ParallelTransfers::Engine::EndEarly(const std::vector<RequestPtr>& requests)
{
    if (requests.empty()) {
        return;
    }
    {
        std::unique_lock lock(mutex);
        for (const RequestPtr& request : requests) {
            request->abandoned = true;
        }
        for (auto* waiting : {&earlyQueue, &earlyPageQueue, &urgentQueue, &queue}) {
            waiting->RemoveIf([](const RequestPtr& request) { return request->abandoned.load(); });
        }
        endingEarly = true;
    }
    curl_multi_wakeup(multi.get());
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return !endingEarly; });
}

ParallelTransfers::Engine::Adoption ParallelTransfers::Engine::Adopt(const RequestPtr& request, std::uint64_t ticket)
{
    Adoption adoption = Adoption::In;
    {
        std::lock_guard lock(mutex);
        if (request->done && request->dropped) {
            return Adoption::Refused;
        }
        request->ticket = ticket;
        request->early = false;
        request->adopted = true;
        // Queued under the lock Complete marks it done under: an answer that ends after
        // this finds its write in the line and the worker writes it; were it queued
        // later, the step would write it without waiting for the files before it.
        if (!request->done) {
            writes.Queue(request);
            adoption = Adoption::Coming;
        }
    }
    Promote(request);
    return adoption;
}

void ParallelTransfers::Engine::Wait(const RequestPtr& request)
{
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return request->done.load(); });
}

bool ParallelTransfers::Engine::Cancelled()
{
    std::lock_guard lock(mutex);
    return cancelled;
}

void ParallelTransfers::Engine::Cancel()
{
    {
        std::lock_guard lock(mutex);
        cancelled = true;
    }
    curl_multi_wakeup(multi.get());
}

void ParallelTransfers::Engine::AddConditions(Request& request)
{
    if (!writes.Claimed(request.path)) {
        ReadConditions(request);
    }
}

void ParallelTransfers::Engine::QueueWrite(const RequestPtr& request)
{
    writes.Queue(request);
}

void ParallelTransfers::Engine::DrainWrites(const FilePath& path)
{
    writes.Drain(path, [this](Request& request) { WriteAnswer(request); });
}

void ParallelTransfers::Engine::Count(std::size_t TransferCounts::*counter)
{
    std::lock_guard lock(mutex);
    ++(counts.*counter);
}

TransferCounts ParallelTransfers::Engine::Counts()
{
    std::lock_guard lock(mutex);
    return counts;
}

void ParallelTransfers::Engine::Complete(const RequestPtr& request)
{
    // Once done, the waiting step owns the request again (a probe may turn into a file
    // write), so what the worker needs of it is read before that.
    bool isFile = false;
    FilePath path;
    if (request->early && request->kind == Kind::Picture) {
        cache.Settled(request);
    }
    {
        std::lock_guard lock(mutex);
        isFile = request->kind == Kind::File || request->adopted;
        // An early answer that gave way for memory just as a download adopted it: the
        // download asks again.
        if (isFile && request->dropped && !cancelled) {
            request->dropped = false;
            urgentQueue.PushFront(request);
            return;
        }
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

void ParallelTransfers::Engine::WriteAnswer(Request& request)
{
    if (Cancelled()) {
        owner.SettleStopped(request.ticket, request.url, request.path);
        return;
    }
    if (NotModified(request)) {
        Count(&TransferCounts::notModified);
        owner.SettleKept(request.ticket, request.url, request.path);
        return;
    }
    if (request.code != CURLE_OK || request.status < 200 || request.status >= 400 || request.status == 304) {
        const std::string why = request.code == CURLE_OK ? StatusReason(request) : TransferError(request);
        owner.SettleFailed(request.ticket, {request.url, request.path, why + AfterAttempts(request)});
        return;
    }
    const platform::FileStamp stamp = StampOf(request);
    if (!request.spill) {
        if (owner.StoreAnswer(request.ticket, request.url, request.path, request.body, &stamp)) {
            writes.MarkWritten(request.path);
        }
        return;
    }
    // A body too long to keep is on disk already; its first bytes tell a web page.
    if (IsPageForMediaFile(request.path, request.body)) {
        owner.SettleFailed(request.ticket, {request.url, request.path, PageForMediaReason()});
        return;
    }
    if (const platform::IoResult placed = request.spill->Place(&stamp); !placed) {
        owner.SettleFailed(request.ticket, {request.url, request.path, placed.reason});
        return;
    }
    writes.MarkWritten(request.path);
    owner.SettleWritten(request.ticket, request.url, request.path, request.bodySize);
}

}  // namespace qm::transfer
