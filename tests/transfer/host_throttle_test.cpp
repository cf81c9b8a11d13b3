#include "transfer/host_throttle.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "transfer/parallel_transfers.h"

namespace qm::transfer {
namespace {

int AdmitUntilWait(HostThrottle& throttle, bool body)
{
    int admitted = 0;
    while (throttle.Admit("https://game.gtimg.cn", body, Clock::now()) == HostThrottle::Admission::Start) {
        ++admitted;
    }
    return admitted;
}

// An HTTP/2 host takes its requests that bring a body up to their own limit whatever
// number of small ones (a re-run's conditional requests) came first, and the small ones
// up to the rest of the host's limit; over HTTP/1.1 both share its few connections.
TEST(HostThrottle, BodiesKeepTheirShareOfAnHttp2Host)
{
    struct Case {
        const char* name;
        bool http2;
        int smallFirst;
        int bodiesThen;
        int smallAfter;
        int bodyWhenOneEnds;  // of the room a small request leaves when it ends
    };
    for (const Case c : {
             Case{"HTTP/2", true, RequestsPerHttp2Host - BodiesPerHttp2Host, BodiesPerHttp2Host, 0, 0},
             Case{"HTTP/1.1", false, ConnectionsPerHost, 0, 0, 1},
         }) {
        SCOPED_TRACE(c.name);
        HostThrottle throttle(RequestsPerHttp2Host, BodiesPerHttp2Host, ConnectionsPerHost);
        if (c.http2) {
            throttle.NoteProtocol("https://game.gtimg.cn", CURL_HTTP_VERSION_2_0);
        }
        EXPECT_EQ(AdmitUntilWait(throttle, false), c.smallFirst);
        EXPECT_EQ(AdmitUntilWait(throttle, true), c.bodiesThen);
        EXPECT_EQ(AdmitUntilWait(throttle, false), c.smallAfter);
        // Over HTTP/2 a small request that ends makes room for one more small one, not
        // for a body; over HTTP/1.1 for either.
        throttle.Ended("https://game.gtimg.cn", false);
        EXPECT_EQ(AdmitUntilWait(throttle, true), c.bodyWhenOneEnds);
        EXPECT_EQ(AdmitUntilWait(throttle, false), 1 - c.bodyWhenOneEnds);
    }
}

}  // namespace
}  // namespace qm::transfer
