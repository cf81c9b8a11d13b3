#pragma once

#include "text/types.h"

namespace qm::http {

using text::Bytes;
using text::Text;

// Options of WebRequest, with their defaults. The in/out fields are written only when
// the request gets that far; ReturnedCookies is appended to, the others replaced.
struct WebRequestOptions {
    // 0 GET, 1 POST, 2 HEAD, 3 PUT, 4 OPTIONS, 5 DELETE, 6 TRACE, 7 CONNECT; any
    // other index sends GET.
    int Method = 0;
    Text PostText;         // body, used only when PostBytes is empty
    Text SendCookies;      // "a=1; b=2"
    Text ReturnedCookies;  // out: cookies the response set
    Text ExtraHeaders;     // the caller's header lines, "\r\n"-separated
    Text ResponseHeaders;  // out: status line and header lines, each ended by "\r\n"
    bool NoRedirect = false;
    Text ServerUser;  // Basic authentication, only when both are given
    Text ServerPassword;
    Text Proxy;      // "host:port"; empty: the environment's (http_proxy, https_proxy, ...)
    Text ProxyUser;  // Basic authentication, only when both are given
    Text ProxyPassword;
    int TimeoutSeconds = 0;         // per phase; 0 or less: 30 seconds
    Text RedirectLocation;          // out: the response's Location value
    Text StatusText;                // out: "404 Not Found", or a numbered failure text
    Bytes ResponseBytes;            // out: every byte of the body received
    bool MergeCookies = true;       // merge SendCookies into ReturnedCookies
    bool AddDefaultHeaders = true;  // add the default lines the caller did not write
    Bytes PostBytes;                // body; sent instead of PostText when not empty
    bool NormalizeHeaderCase = true;
};

// The parts of an absolute http or https URL; ok is false when it cannot be read.
struct CrackedUrl {
    bool ok = false;
    bool secure = false;
    Text host;
    int port = 0;
    Text objectName;  // path and query; "/" alone (query dropped) when there is no path
};
CrackedUrl CrackUrl(const Text& url);

// One synchronous HTTP/1.1 exchange over the process's shared connections. Returns the
// body as text (decoded from a charset its meta tag declares), empty when the exchange
// failed before the response headers; failures are numbered texts in StatusText.
Text WebRequest(const Text& Url, WebRequestOptions& options);
Text WebRequest(const Text& Url);

}  // namespace qm::http
