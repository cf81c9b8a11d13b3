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
#include "text/types.h"
#include "transfer/file_observer.h"

namespace qm::transfer {

using text::Bytes;
using text::Text;
using Clock = std::chrono::steady_clock;

enum class Kind {
    Page,     // a page or JSON: decoded text and status
    Picture,  // a numbered picture: tested for "404", then written or not by the caller
    File,     // a download: written by the engine when complete
};

// One request of the engine, from the step that asks for it to the write of its answer.
struct Request {
    Kind kind = Kind::File;
    Text url;
    FilePath path;
    std::string wireUrl;
    std::string host;  // scheme and authority: the unit of the per-host limits
    int attempts = 0;
    // The observer's ticket of a file the step asked for; settled when it is written or not.
    std::uint64_t ticket = 0;
    // Set when the file at `path` came from this URL before: the answer may be 304.
    std::optional<std::time_t> ifModifiedSince;
    std::string ifNoneMatch;
    // The file at `path` is a body that passed the picture probe (read from its stamp).
    bool keptPassedProbe = false;

    // Filled by the worker while the transfer runs; read by others only once done.
    Bytes body;
    http::ResponseHeaders headers;
    Text statusLine;
    bool tooLarge = false;
    long status = 0;
    CURLcode code = CURLE_OK;
    std::string etag;
    std::string retryAfter;
    std::time_t lastModified = -1;
    bool gaveUp = false;         // its host was given up for the run
    bool probedPresent = false;  // this body passed the picture probe
    Clock::time_point startedAt;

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
    request->host = HostOf(request->wireUrl);
    return request;
}

}  // namespace qm::transfer
