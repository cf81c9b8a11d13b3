#pragma once

#include <cstddef>
#include <stop_token>
#include <string>

#include "text/types.h"

namespace qm::http {

using text::Bytes;
using text::Text;

// What one GET gave; HttpGetBytes keeps only the body of a good answer.
struct FetchResult {
    Bytes body;
    long status = 0;        // final HTTP status; 0 when no answer came
    bool complete = false;  // the transfer ended without error
    std::string error;      // why not, as a person reads it (UTF-8)
    bool stopped = false;   // ended because a stop was asked for
    bool Good() const { return complete && status >= 200 && status < 400; }
    // Why it is not good: `error`, or the status the server answered.
    std::string Failure() const;
};

// The URL as it goes on the wire: the GBK text in UTF-8, with non-ASCII bytes, spaces
// and control characters percent-encoded.
std::string RequestUrl(const Text& url);

// Whether the text begins with http:// or https:// (any letter case).
bool IsWebUrl(const Text& url);

// How far one GET may go. The defaults are those of a general client; the program's own
// fixed addresses (catalogues, voice sample) ask for the address policy and a tight cap.
struct GetLimits {
    std::size_t maxBytes = 256 * 1024 * 1024;
    // The address and every redirect it takes must pass AddressRefusal (address_policy.h).
    bool gameHostsOnly = false;
    // The time limits of the program's own fetches (fetch_limits.h): a low-speed floor and
    // a deadline from maxBytes; "太慢" when either ends the fetch after the answer began.
    bool timeLimits = false;
    // Asked to stop, the fetch ends within a tenth of a second.
    std::stop_token stop = {};
};

// One GET with redirects followed (at most 10) and 30-second per-phase time-outs over the
// process's shared connections; certificates are checked. A body past `maxBytes` or an
// address the limits refuse ends it as a failure with the reason in `error`.
FetchResult HttpGet(const Text& url, const GetLimits& limits = {});

// The body of a good answer; empty bytes for a failed transfer and also for an HTTP
// error status (400 and above), so an error page is never handed on as a picture.
Bytes HttpGetBytes(const Text& url);

}  // namespace qm::http
