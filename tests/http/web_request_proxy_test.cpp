/*
 * Sends requests through a running tinyproxy to a local server whose /via page echoes the Via
 * header it received. The proxy adds that header to plain requests, so its name in the answer
 * proves which way the request went, while an HTTPS tunnel leaves the echo empty. The fixture sets
 * the routing before each test and resets it afterwards.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include "http/routing.h"
#include "http/web_request.h"
#include "tests/support/local_server.h"
#include "tests/support/tinyproxy.h"

namespace qm::http {
namespace {

// tinyproxy resolves absolute-URL hosts itself, so these requests name 127.0.0.1, which
// the test certificate also holds.
class WebRequestProxy : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestRouting routing;
        // Lets the HTTPS request accept the local server's certificate, which the tunnel passes
        // through unchanged.
        routing.caFile = test::SharedTestPki().caCertificate;
        SetTestRouting(routing);
        server.Get("/via", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content("via:" + request.get_header_value("Via"), "text/plain");
        });
    }
    void TearDown() override { SetTestRouting({}); }

    test::LocalServer server;
};

TEST_F(WebRequestProxy, CarriesPlainAndSecureRequests)
{
    test::Tinyproxy proxy;
    WebRequestOptions plain;
    plain.Proxy = proxy.Address();
    const Text answer = WebRequest("http://127.0.0.1:" + std::to_string(server.HttpPort()) + "/via", plain);
    EXPECT_EQ(plain.StatusText, "200 OK");
    EXPECT_NE(answer.find("tinyproxy"), std::string::npos) << answer;

    // A second options object, because WebRequest writes its results, such as StatusText, into the
    // one it is given.
    WebRequestOptions secure;
    secure.Proxy = proxy.Address();
    const Text tunnelled = WebRequest("https://127.0.0.1:" + std::to_string(server.HttpsPort()) + "/via", secure);
    EXPECT_EQ(secure.StatusText, "200 OK");
    EXPECT_EQ(tunnelled, "via:") << "a tunnel leaves the request untouched";
}

TEST_F(WebRequestProxy, SendsBasicCredentialsOnlyWhenBothAreGiven)
{
    test::Tinyproxy proxy("quill", "s3cret");
    const std::string url = "http://127.0.0.1:" + std::to_string(server.HttpPort()) + "/via";

    // A user without a password sends no credentials, so the proxy answers 407. Just the code is
    // compared, as the words after it are the proxy's own.
    WebRequestOptions half;
    half.Proxy = proxy.Address();
    half.ProxyUser = "quill";
    WebRequest(url, half);
    EXPECT_EQ(half.StatusText.substr(0, 3), "407");

    WebRequestOptions both;
    both.Proxy = proxy.Address();
    both.ProxyUser = "quill";
    both.ProxyPassword = "s3cret";
    WebRequest(url, both);
    EXPECT_EQ(both.StatusText, "200 OK");
}

// The environment names a proxy that is not there and exempts every host; a proxy given
// to the request still carries it.
TEST_F(WebRequestProxy, AProxyOfItsOwnWinsOverTheEnvironment)
{
    test::Tinyproxy proxy;
    setenv("http_proxy", "http://127.0.0.1:1", 1);
    setenv("no_proxy", "*", 1);
    WebRequestOptions options;
    options.Proxy = proxy.Address();
    const Text answer = WebRequest("http://127.0.0.1:" + std::to_string(server.HttpPort()) + "/via", options);
    // The environment belongs to the whole process, so it is restored before the checks and before
    // a later test sends a request.
    unsetenv("http_proxy");
    unsetenv("no_proxy");
    EXPECT_EQ(options.StatusText, "200 OK");
    EXPECT_NE(answer.find("tinyproxy"), std::string::npos) << answer;
}

}  // namespace
}  // namespace qm::http
