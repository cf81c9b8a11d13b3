#pragma once

#include <string_view>

#include "text/types.h"

namespace qm::http {

// The request header text of WebRequest: the caller's lines, the default lines the
// caller did not write, names with capital initials, no "Connection: keep-alive" line,
// and a Cookie line made from sendCookies unless the caller wrote one. Lines are
// separated by "\r\n"; with normalizeHeaderCase the text does not end in "\r\n".
// method is WebRequest's method index (1 is POST). An empty result means the request
// has no header to send, which WebRequest reports as a failure.
text::Text BuildRequestHeaders(const text::Text& extraHeaders, int method, const text::Text& sendCookies,
                               bool addDefaultHeaders, bool normalizeHeaderCase);

// Every header line with its name's dash-separated parts capitalised (user-agent
// becomes User-Agent; the other letters keep their case). Lines without ":" are
// dropped; the result has no final "\r\n".
text::Text NormalizeHeaderNames(const text::Text& headers);

// The value in the first line that begins with name (case counts): what follows the
// last name + ": " in that line; empty when no line begins with name or that line
// lacks the marker.
text::Text HeaderValue(const text::Text& headers, const text::Text& name);

// The headers of a response, fed one line at a time as libcurl hands them over. Only
// the final response's stay: a status line (after a redirect or an interim 1xx answer)
// starts them afresh. Each line is kept with "\r\n" after it; blank lines are dropped.
struct ResponseHeaders {
    text::Text lines;
};
void AddResponseHeaderLine(ResponseHeaders& headers, std::string_view line);

// "HTTP/1.1 404 Not Found": the first line when it is a status line, else empty.
text::Text StatusLine(const ResponseHeaders& headers);

// The value of the last field with this name (letter case ignored), without the white
// space before it; empty when there is none. Used for ETag, Last-Modified, Retry-After.
text::Text ResponseField(const ResponseHeaders& headers, std::string_view name);

}  // namespace qm::http
