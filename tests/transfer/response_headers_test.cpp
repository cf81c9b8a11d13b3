/*
 * Feeds header lines one at a time into a ResponseHeaders through AddResponseHeaderLine, then
 * checks what StatusLine and ResponseField report. Each row of the table gets a fresh object, so
 * no row depends on another, while the order of the lines inside a row matters: a later status
 * line must drop the fields of the response before it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/headers.h"

namespace qm::http {
namespace {

// Lines as libcurl hands them to a header callback: every response of the exchange, each
// line with its end, the blank line after each block.
TEST(ResponseHeaders, KeepTheFinalResponseOnly)
{
    // An empty string in the last three members means that nothing must be found.
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        std::string statusLine;
        std::string etag;
        std::string retryAfter;
    };
    const std::vector<Case> cases{
        {"one answer", {"HTTP/1.1 200 OK\r\n", "ETag: \"a1\"\r\n", "\r\n"}, "HTTP/1.1 200 OK", "\"a1\"", ""},
        {"after a redirect",
         {"HTTP/1.1 302 Found\r\n", "ETag: \"old\"\r\n", "Retry-After: 5\r\n", "\r\n", "HTTP/1.1 200 OK\r\n", "\r\n"},
         "HTTP/1.1 200 OK",
         "",
         ""},
        {"after an interim answer",
         {"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 503 Busy\r\n", "Retry-After:\t7\r\n", "\r\n"},
         "HTTP/1.1 503 Busy",
         "",
         "7"},
        {"lower-case names over HTTP/2",
         {"HTTP/2 304\r\n", "etag: W/\"x\"\r\n", "retry-after: 1\r\n", "\r\n"},
         "HTTP/2 304",
         "W/\"x\"",
         "1"},
        {"the last of a repeated field",
         {"HTTP/1.1 200 OK\r\n", "ETag: \"1\"\r\n", "ETAG: \"2\"\r\n"},
         "HTTP/1.1 200 OK",
         "\"2\"",
         ""},
        {"a name only beginning alike",
         {"HTTP/1.1 200 OK\r\n", "ETag-Extra: no\r\n", "X-ETag: no\r\n"},
         "HTTP/1.1 200 OK",
         "",
         ""},
        {"no status line yet", {"ETag: \"a\"\r\n"}, "", "\"a\"", ""},
    };
    for (const Case& c : cases) {
        ResponseHeaders headers;
        for (const std::string& line : c.lines) {
            AddResponseHeaderLine(headers, line);
        }
        EXPECT_EQ(StatusLine(headers), c.statusLine) << c.what;
        EXPECT_EQ(ResponseField(headers, "ETag"), c.etag) << c.what;
        // The two lookups use different letter case on purpose: "ETag" must find "etag", and
        // "retry-after" must find "Retry-After". The tab in "Retry-After:\t7" must not reach the
        // value.
        EXPECT_EQ(ResponseField(headers, "retry-after"), c.retryAfter) << c.what;
    }
}

}  // namespace
}  // namespace qm::http
