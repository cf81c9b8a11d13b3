#pragma once

#include <curl/curl.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http/curl_setup.h"
#include "transfer/answer_limits.h"
#include "transfer/host_throttle.h"
#include "transfer/memory_budget.h"
#include "transfer/parallel_transfers.h"
#include "transfer/prefetch_cache.h"
#include "transfer/request.h"
#include "transfer/request_queue.h"
#include "transfer/retry_schedule.h"
#include "transfer/secure_upgrade.h"
#include "transfer/write_order.h"

namespace qm::transfer {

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
    bool body = false;               // counted among the host's requests that bring a body
    bool http2 = false;              // its answer told HTTP/2, and the host is known for it
    std::uint64_t received = 0;      // header and body bytes of its answer so far
    Clock::time_point lastReceived;  // when they last grew, or when it started
};

// The queues the steps fill and the worker thread that runs them on one multi handle.
struct ParallelTransfers::Engine {
    Engine(ParallelTransfers& transfers, const EngineSettings& engineSettings);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // --- the steps' side ---

    // Waiting callers go first so that the step can go on queuing work; requests asked
    // for early go last.
    enum class Lane { Waited, Queued, Early };
    void Submit(const RequestPtr& request, Lane lane);
    // A step now waits for this early request: it goes before the other early ones.
    void Promote(const RequestPtr& request);
    // Ends the early requests given, queued or running; returns when the worker has let
    // go of every one.
    void EndEarly(const std::vector<RequestPtr>& requests);
    void Wait(const RequestPtr& request);
    // An early picture request becomes the download of its file, under the ticket, going
    // before the other early ones. An answer still coming joins the path's writes at
    // once, for the worker to write (Coming); one in already is left for the step to
    // write (In); one dropped already is left alone (Refused).
    enum class Adoption { Refused, Coming, In };
    Adoption Adopt(const RequestPtr& request, std::uint64_t ticket);
    bool Cancelled();
    void Cancel();
    // Conditions for a request whose file is there from an earlier run. A path this run
    // has written, or will write first, holds something else by the time this answer lands.
    void AddConditions(Request& request);
    // A download's answer joins the writes of its path; they are made in the order asked.
    void QueueWrite(const RequestPtr& request);
    void DrainWrites(const FilePath& path);
    void Count(std::size_t TransferCounts::*counter);
    TransferCounts Counts();

    // --- either side ---

    // The worker lets go of the request; a download's answer is written when its turn comes.
    void Complete(const RequestPtr& request);
    // Only a good, non-empty answer is written, as by one download at a time; a 304 to a
    // conditional request keeps the file that is there. After a stop nothing is written.
    void WriteAnswer(Request& request);

    // --- the worker's side (engine_loop.cpp); the members from `pool` on are its own ---

    void Loop();
    // Takes the transfer out of the multi handle, its handle back to the pool and its
    // place from its host; the request is the caller's.
    RequestPtr Release(std::map<CURL*, Running>::iterator running);
    int PollTimeout() const;
    void TakeStartable(RequestQueue& from, std::vector<RequestPtr>& starting, std::vector<RequestPtr>& refused);
    // A host's first answers tell HTTP/2 before any of its transfers ends.
    void NoteProtocols();
    // Ends and asks again, on a new connection, the requests of an HTTP/2 host that went
    // silent: see StalledAfter.
    void RecoverStalledHosts();
    // Spreads the streams evenly over a host's connections.
    void SpreadStreams();
    void Start(RequestPtr request);
    void Finished(CURL* easy, CURLcode result);
    // A redirect to an address the policy allows goes back to the queue; returns whether
    // it did. One it refuses, or one too many, ends the request with the reason.
    bool FollowRedirect(RequestPtr& request, const std::string& location);
    // An upgraded request that could not connect over https goes back to the queue over
    // plain http, and its host stays on plain http; returns whether it did.
    bool FallBackToHttp(RequestPtr& request, CURLcode result);
    bool ScheduleRetry(RequestPtr& request, bool answered);
    void AbortAll(std::vector<RequestPtr>& waiting);
    // Under the mutex: ends the abandoned requests running.
    void EndAbandoned();

    ParallelTransfers& owner;
    const EngineSettings settings;
    // Every body and kept page draws on it; it outlives them all.
    std::shared_ptr<MemoryBudget> budget = std::make_shared<MemoryBudget>(MemoryBudgetBytes, HeldForLaterBytes);
    WriteOrder writes;
    PrefetchCache cache{budget, settings.maxEarlyPictures};

    // Guards the queues, the counts and the flags; with `changed`, signals done requests.
    std::mutex mutex;
    std::condition_variable changed;
    RequestQueue urgentQueue;
    RequestQueue queue;
    // Pages and lists asked for early go before early pictures: the steps soon wait for
    // them, and a picture's host at its limit would hold them back.
    RequestQueue earlyPageQueue;
    RequestQueue earlyQueue;
    bool endingEarly = false;  // the worker is to end the abandoned requests it runs
    TransferCounts counts;
    bool cancelled = false;
    bool closing = false;

    std::unique_ptr<CURLSH, ShareDeleter> share;
    std::unique_ptr<CURLM, MultiDeleter> multi;
    std::vector<http::EasyHandle> pool;
    std::vector<CURL*> idle;
    std::map<CURL*, Running> active;
    HostThrottle throttle{settings.requestsPerHttp2Host, settings.bodiesPerHttp2Host, settings.connectionsPerHost};
    long streamsNow = 0;  // CURLMOPT_MAX_CONCURRENT_STREAMS as last set
    // For each host, when the last byte of any of its answers came, or one ended.
    std::map<std::string, Clock::time_point> lastHeard;
    Clock::time_point stallsChecked;
    // Under `mutex`: the steps' requests are upgraded as they are submitted.
    SecureUpgrade upgrade;
    RetrySchedule retries;
    std::thread worker;
};

}  // namespace qm::transfer
