#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

#include "transfer/answer_limits.h"
#include "transfer/request.h"
#include "transfer/transfers.h"

namespace qm::transfer {

// Politeness towards each host: never more than ConnectionsPerHost connections, HTTP/2
// or HTTP/1.1 (one request each), and over HTTP/2 at most StreamsPerConnection streams on
// each, the 128 servers commonly allow (libcurl keeps to a server's lower limit).
// Far from the server the run is bound by round trips, so many requests go at once: as
// many as the connections carry when their answers are small (pages and lists, and
// requests with conditions, mostly answered 304). Requests whose answers bring a
// picture's or a voice's body are fewer, BodiesPerHttp2Host: they share the link, and
// each holds its first bytes in memory. The streams are spread evenly over the
// connections, as near the server one connection's throughput is the bound.
inline constexpr int ConnectionsPerHost = 6;
inline constexpr int StreamsPerConnection = 128;
inline constexpr int RequestsPerHttp2Host = ConnectionsPerHost * StreamsPerConnection;
inline constexpr int BodiesPerHttp2Host = 100;

// How the engine reaches the servers. The defaults are the program's; benches turn parts
// off to measure what each gives.
struct EngineSettings {
    bool httpsUpgrade = true;  // PreferHttps is heeded
    int requestsPerHttp2Host = RequestsPerHttp2Host;
    int bodiesPerHttp2Host = BodiesPerHttp2Host;
    int connectionsPerHost = ConnectionsPerHost;
    int streamsPerConnection = StreamsPerConnection;
    // Picture requests asked ahead of the steps and not yet taken.
    std::size_t maxEarlyPictures = MaxEarlyPictures;
};

// What a run asked of the network, for benches.
struct TransferCounts {
    std::size_t requests = 0;       // requests sent, retries included
    std::size_t bodyBytes = 0;      // body bytes received
    std::size_t pageHits = 0;       // text fetches answered from the run's cache
    std::size_t retries = 0;        // transient failures sent again after a back-off
    std::size_t notModified = 0;    // files kept because the server said 304
    std::size_t httpFallbacks = 0;  // hosts fetched over plain http after https could not be had
    std::size_t slowDowns = 0;      // answers 429 or 503: the host was asked less for a while
    std::size_t stalledAgain = 0;   // asked again after their HTTP/2 host went silent
};

// The transfer engine: one libcurl multi handle on a thread of its own runs every request
// of the run over shared connections, DNS answers and TLS sessions, many at once. File
// downloads are queued and return at once; text fetches and probes wait for their answer
// but still travel the shared connections. Answers are written when their body is
// complete, in the order the downloads were asked for where two name one path.
//
// A download's body goes to a temporary file beside its file as it arrives, and takes its
// place once whole. Every answer is held to its kind's size and time (answer_limits.h),
// and every address, and each redirect, to the address policy (http/address_policy.h).
//
// Pages are fetched once per run: a text that came with a good status is kept and given
// again for the same URL. A numbered picture is probed and downloaded with one request.
// Pictures said to come (Prefetch) are asked for far ahead, after everything a step waits
// for; their answers wait as files in the early-answers folder until their step takes
// them (prefetch_cache.h).
//
// The image host's plain-http addresses go over https once PreferHttps names it.
//
// A written file takes the server's Last-Modified as its time and remembers its address
// and entity tag; a later run asks for it with If-Modified-Since and If-None-Match, and a
// 304 keeps the file. Transient failures are retried (see request_policy.h); a 429 or 503
// slows the whole queue of that host down.
//
// A stop request (the token given, or Cancel) aborts what is in flight and drops what is
// queued; nothing more is written afterwards, and every file still pending settles as
// stopped. So does destruction.
class ParallelTransfers : public Transfers {
public:
    explicit ParallelTransfers(std::stop_token stop = {}, const EngineSettings& settings = {});
    ~ParallelTransfers() override;
    ParallelTransfers(const ParallelTransfers&) = delete;
    ParallelTransfers& operator=(const ParallelTransfers&) = delete;

    FetchedText FetchText(const Text& url) override;
    Text Probe(const Text& url) override;
    bool ProbeAndDownload(const Text& url, const FilePath& path) override;
    void Prefetch(const std::vector<Picture>& pictures) override;
    void PrefetchText(const std::vector<Text>& urls) override;
    void PrefetchForLaterRun(const std::vector<Picture>& pictures, std::size_t runsAhead) override;
    void DownloadFile(const Text& url, const FilePath& path) override;
    void WriteText(const FilePath& path, const Text& text, bool keepExisting = false) override;
    void CreateFolder(const FilePath& path) override;
    void Finish() override;
    void PreferHttps(const Text& host) override;
    void Preconnect(const Text& url) override;

    void Cancel();
    TransferCounts Counts() const;

    struct Engine;

private:
    // DownloadFile under a ticket already opened.
    void QueueDownload(Ticket ticket, const Text& url, const FilePath& path);
    // Until every file asked for before is settled, so that a file written on the step's
    // thread is never reported long after it is on disk.
    void WaitForEarlierWrites();
    // Picture hints for this run (runsAhead 0) or a later one.
    void PrefetchPictures(const std::vector<Picture>& pictures, std::size_t runsAhead);
    void SubmitEarly(const std::vector<RequestPtr>& requests);
    void MakeEarlyAnswersFolder();
    // Ends what was asked for early and no step took, and removes the folder it waited in
    // unless the later runs' early answers wait there.
    void EndEarlyAnswers();

    std::unique_ptr<Engine> engine_;
    bool earlyFolderMade_ = false;  // by this engine, for this run or a later one
    std::stop_callback<std::function<void()>> onStop_;
};

}  // namespace qm::transfer
