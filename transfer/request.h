#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "http/get_bytes.h"
#include "http/headers.h"
#include "platform/stream_file.h"
#include "text/types.h"
#include "transfer/file_observer.h"
#include "transfer/memory_budget.h"

#include "reasons/reasons.h"

namespace qm::transfer {

using text::Bytes;
using text::Text;
using Clock = std::chrono::steady_clock;

enum class Kind {
    Page,     // a page or JSON: decoded text and status
    Picture,  // a numbered picture: tested for "404", then written or not by the caller
    File,     // a download: written by the engine when complete
};

// Whether the probe's text holds "404", followed through a body too long to keep: the
// text runs to the first zero byte, and "404" (no GBK trail byte among its characters)
// counts wherever it begins.
struct ProbeScan {
    bool found = false;
    bool ended = false;  // a zero byte came
    std::string tail;    // the last two bytes scanned, for a "404" across two chunks
};

// One request of the engine, from the step that asks for it to the write of its answer.
struct Request {
    Kind kind = Kind::File;
    Text url;
    FilePath path;
    std::string wireUrl;
    // Where the first hop goes: wireUrl, or its https form on a host fetched over https.
    std::string firstUrl;
    bool upgraded = false;  // firstUrl is the https form
    // Where the next attempt goes: firstUrl, or the address a redirect named.
    std::string sentUrl;
    std::string host;  // scheme and authority of sentUrl: the unit of the per-host limits
    int attempts = 0;
    int redirects = 0;     // hops followed so far
    bool hopping = false;  // the next start follows a redirect, not a new attempt
    int timeouts = 0;      // attempts that ran out of time
    // Asked for ahead of the step: its body may only take memory held for later, and
    // beyond its first bytes waits in the early-answers folder.
    std::atomic<bool> early = false;
    // An early request no step will take: ended wherever it is.
    std::atomic<bool> abandoned = false;
    // An early picture a download took while it ran: written as a File once done. Its
    // kind stays, as the worker reads that while the body comes.
    std::atomic<bool> adopted = false;
    // The observer's ticket of a file the step asked for; settled when it is written or not.
    std::uint64_t ticket = 0;
    // Set when the file at `path` came from this URL before: the answer may be 304.
    std::optional<std::time_t> ifModifiedSince;
    std::string ifNoneMatch;
    // The file at `path` is a body that passed the picture probe (read from its stamp).
    bool keptPassedProbe = false;
    // Only opens a connection for the requests to come (Preconnect): asked once, without
    // a body, its answer or failure used for nothing.
    bool warmUp = false;

    // Filled by the worker while the transfer runs; read by others only once done.
    // The body in memory: all of it, or for a download only its first bytes while the
    // rest goes to `spill`, a temporary file beside `path`.
    Bytes body;
    std::uint64_t bodySize = 0;  // bytes of the final answer's body received in all
    std::unique_ptr<platform::StreamFile> spill;
    MemoryHold held;  // what `body` takes of the engine's memory
    std::uint64_t sizeCap = 0;
    ProbeScan scan;
    long receivingStatus = 0;  // the status of the answer whose body is arriving
    http::ResponseHeaders headers;
    Text statusLine;
    // Why the engine ended the transfer itself (too large, an address refused, a write
    // failed); such a transfer is never retried. callbackFailure and dropped are set
    // where nothing may be allocated.
    std::string stopReason;
    std::optional<reasons::Kind> callbackFailure;  // out of memory and the like, from a callback
    std::string transferFailure;                   // why libcurl ended it, as a person reads it
    bool dropped = false;  // an early answer that did not fit in memory: asked again when wanted
    long status = 0;
    CURLcode code = CURLE_OK;
    std::string etag;
    std::string retryAfter;
    std::time_t lastModified = -1;
    bool gaveUp = false;         // its host was given up for the run
    bool probedPresent = false;  // this body passed the picture probe
    Clock::time_point startedAt;
    std::int64_t queueOrder = 0;  // its place in the engine's queue (request_queue.h)

    // Set by the worker when it lets go of the request; the asking step owns it then.
    std::atomic<bool> done = false;
};
using RequestPtr = std::shared_ptr<Request>;

inline std::string HostOf(const std::string& wireUrl)
{
    const std::size_t scheme = wireUrl.find("://");
    const std::size_t from = scheme == std::string::npos ? 0 : scheme + 3;
    return wireUrl.substr(0, wireUrl.find_first_of("/?#", from));
}

inline RequestPtr MakeRequest(Kind kind, const Text& url, const FilePath& path)
{
    auto request = std::make_shared<Request>();
    request->kind = kind;
    request->url = url;
    request->path = path;
    request->wireUrl = http::RequestUrl(url);
    request->firstUrl = request->wireUrl;
    request->sentUrl = request->wireUrl;
    request->host = HostOf(request->wireUrl);
    return request;
}

}  // namespace qm::transfer
