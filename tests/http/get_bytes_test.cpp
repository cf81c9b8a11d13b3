/*
 * Runs HttpGet and HttpGetBytes against a real local server to which the game's host names are
 * routed, covering certificates, redirects, limits and error texts. The suite shares one server,
 * while the routing is set before each test and cleared after it; several tests replace it in
 * between. HttpGetBytes turns a failure into empty bytes, so tests that need the cause read the
 * status, completeness and error from HttpGet.
 */
#include "http/get_bytes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>

#include "http/routing.h"
#include "tests/support/local_server.h"
#include "tests/support/tinyproxy.h"
#include "text/codepage.h"

namespace qm::http {
namespace {

using text::Gbk;

// Copies zero bytes as well, so binary bodies are compared in full.
std::string S(const Bytes& b)
{
    return std::string(b.begin(), b.end());
}

// One real server for the whole suite, with the program's hosts routed to it.
class HttpGetBytesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server = new test::LocalServer();
        // Echoes the path so a test can see which address arrived. The more exact routes
        // registered below must win over this pattern: /moved has to redirect, not answer
        // "path:/moved".
        server->Get("/.*", [](const httplib::Request& request, httplib::Response& response) {
            // An unknown image gets a 404 that still has a body, so a client that looked only at
            // the body would take the error page for a picture.
            if (request.path.rfind("/images/", 0) == 0) {
                response.status = 404;
                response.set_content("<html>404 Not Found</html>", "text/html");
                return;
            }
            response.set_content("path:" + request.path, "text/plain");
        });
        // The length 8 is given because the third byte is zero, where a plain string would end.
        server->Serve("/images/yxzj/img201606/heroimg/105/105.jpg", std::string("\xFF\xD8\0\x01jpeg", 8), "image/jpeg");
        server->Serve("/error", "<html>500</html>", "text/html", 500);
        server->Get("/moved", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("/images/yxzj/img201606/heroimg/105/105.jpg");
        });
        // Redirects to whatever the url parameter holds, which lets a test aim the second hop at
        // an address of its choice.
        server->Get("/to", [](const httplib::Request& request, httplib::Response& response) {
            response.set_redirect(request.get_param_value("url"));
        });
        server->Get("/big", [](const httplib::Request&, httplib::Response& response) {
            // 3000 bytes, to exceed the 2000-byte cap used in
            // GameHostsOnlyChecksEveryHopAndTheCap.
            response.set_content(std::string(3000, 'x'), "application/json");
        });
        server->Get("/stall", [](const httplib::Request&, httplib::Response& response) {
            // Must stay longer than the 1000 ms cap the time-out tests set, or the answer would
            // arrive in time.
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            response.set_content("late", "text/plain");
        });
        server->Get("/loop",
                    [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/loop"); });
        // The answer begins, then its body stops coming.
        server->Get("/trickle", [](const httplib::Request&, httplib::Response& response) {
            // Promises 1000 bytes, sends one and pauses. Since the answer has begun, the expected
            // error is "too slow", not the waiting time-out of /stall.
            response.set_content_provider(1000, "image/jpeg",
                                          [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                              if (offset == 0) {
                                                  sink.write("x", 1);
                                                  return true;
                                              }
                                              std::this_thread::sleep_for(std::chrono::milliseconds(3000));
                                              return false;
                                          });
        });
        server->Get("/cut", [](const httplib::Request&, httplib::Response& response) {
            // Sends 9 of the 1000 promised bytes, then returns false to break off, so the client
            // can tell that the body is incomplete.
            response.set_content_provider(1000, "image/jpeg",
                                          [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                              if (offset > 0) {
                                                  return false;
                                              }
                                              sink.write("only half", 9);
                                              return true;
                                          });
        });
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    // Installed afresh for each test, so a test may replace the routing without putting it back.
    // Clearing it afterwards keeps it out of other suites.
    void SetUp() override { SetTestRouting(server->Routing()); }
    void TearDown() override { SetTestRouting({}); }

    // Static because SetUpTestSuite runs without a fixture object; the suite owns it until
    // TearDownTestSuite.
    static test::LocalServer* server;
};

test::LocalServer* HttpGetBytesTest::server = nullptr;

TEST_F(HttpGetBytesTest, FetchesTheProgramsRealUrlsFromTheLocalServer)
{
    const std::string jpeg("\xFF\xD8\0\x01jpeg", 8);
    EXPECT_EQ(S(HttpGetBytes("https://game.gtimg.cn/images/yxzj/img201606/heroimg/105/105.jpg")), jpeg);
    EXPECT_EQ(S(HttpGetBytes("http://game.gtimg.cn/images/yxzj/img201606/heroimg/105/105.jpg")), jpeg);
    EXPECT_EQ(S(HttpGetBytes("https://pvp.qq.com/moved")), jpeg) << "redirects are followed";
}

TEST_F(HttpGetBytesTest, EncodesGbkUrlsAsUtf8)
{
    // The address goes in as GBK, but the server's echo is compared with a UTF-8 literal, so the
    // path must be converted and the space escaped on the way.
    EXPECT_EQ(S(HttpGetBytes(Gbk("https://pvp.qq.com/语音/a b.mp3"))), "path:/语音/a b.mp3");
}

TEST_F(HttpGetBytesTest, GivesEmptyBytesForEveryFailure)
{
    struct Case {
        const char* name;
        Text url;
    };
    // The rows fail at different stages: a bad status, a broken transfer, and addresses that
    // cannot be fetched. The caller sees the same empty result for each.
    const Case cases[] = {
        {"not found", "https://game.gtimg.cn/images/missing.jpg"},
        {"server error", "http://pvp.qq.com/error"},
        {"body cut short", "https://pvp.qq.com/cut"},
        {"other scheme", "ftp://pvp.qq.com/x"},
        {"no scheme", "pvp.qq.com/x"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(HttpGetBytes(c.url).empty()) << c.name;
    }
    const FetchResult notFound = HttpGet("https://game.gtimg.cn/images/missing.jpg");
    EXPECT_EQ(notFound.status, 404);
    // A 404 is a finished exchange, so complete is true while Good() is false. Time-outs and
    // certificate failures leave complete false.
    EXPECT_TRUE(notFound.complete);
    EXPECT_FALSE(notFound.Good());
}

TEST_F(HttpGetBytesTest, StallEndsAtTheTimeOut)
{
    TestRouting routing = server->Routing();
    // Only the time limit changes in this copy; hosts and CA stay as they were. The 1000 ms end
    // well before the 2500 ms that /stall sleeps.
    routing.timeoutCap = std::chrono::milliseconds(1000);
    SetTestRouting(routing);
    const FetchResult result = HttpGet("https://pvp.qq.com/stall");
    EXPECT_FALSE(result.complete);
    EXPECT_TRUE(result.body.empty());
}

TEST_F(HttpGetBytesTest, RefusesACertificateForAnotherName)
{
    // This server presents a certificate for another host. The error table below expects a name
    // mismatch for it, not an untrusted issuer, so the name alone decides.
    test::LocalServer impostor(&test::SharedTestPki().otherHost);
    SetTestRouting(impostor.Routing());
    const FetchResult result = HttpGet("https://game.gtimg.cn/images/yxzj/img201606/heroimg/105/105.jpg");
    EXPECT_FALSE(result.complete);
    EXPECT_TRUE(HttpGetBytes("https://game.gtimg.cn/x").empty());
    EXPECT_EQ(impostor.RequestCount(), 0u) << "no request may reach a server that failed the check";
}

TEST_F(HttpGetBytesTest, RefusesAnUntrustedCertificate)
{
    TestRouting routing = server->Routing();
    // The routes still lead to the shared server; dropping the CA file alone makes its certificate
    // untrusted.
    routing.caFile.clear();
    SetTestRouting(routing);
    EXPECT_TRUE(HttpGetBytes("https://game.gtimg.cn/images/yxzj/img201606/heroimg/105/105.jpg").empty());
}

TEST_F(HttpGetBytesTest, UnreachablePortGivesEmptyBytes)
{
    TestRouting routing;
    // The libcurl connect-to form is host:port:new host:new port. Requests for pvp.qq.com:443 go
    // to loopback port 1, where a refused connection is expected.
    routing.connectTo = {"pvp.qq.com:443:127.0.0.1:1"};
    routing.caFile = test::SharedTestPki().caCertificate;
    SetTestRouting(routing);
    EXPECT_TRUE(HttpGetBytes("https://pvp.qq.com/x").empty());
}

// The program's own fetches (catalogues, voice sample) go only to the game's hosts, on
// every hop, and stop at their cap; the general client follows anything.
TEST_F(HttpGetBytesTest, GameHostsOnlyChecksEveryHopAndTheCap)
{
    // The port is known only at run time, so it is built into both the addresses and the expected
    // errors.
    const std::string port = std::to_string(server->HttpPort());
    struct Case {
        const char* name;
        std::string url;
        std::optional<std::string> error;  // none: fetched
    };
    // In the redirect rows the first address is allowed, so a refusal there proves that the target
    // was checked as well. "asked directly" covers the first hop. The relative target /path-a
    // stays on the same host.
    const Case cases[] = {
        {"same host", "http://pvp.qq.com/to?url=/path-a", std::nullopt},
        {"image host, up to https", "http://pvp.qq.com/to?url=https://game.gtimg.cn/path-b", std::nullopt},
        {"loopback address", "http://pvp.qq.com/to?url=http://127.0.0.1:" + port + "/x",
         "不允许的地址：127.0.0.1:" + port},
        {"other port", "http://pvp.qq.com/to?url=http://pvp.qq.com:" + port + "/x", "不允许的地址：pvp.qq.com:" + port},
        {"other host", "http://pvp.qq.com/to?url=http://example.com/x", "不允许的地址：example.com:80"},
        {"down to http", "https://pvp.qq.com/to?url=http://pvp.qq.com/x", "不允许从 HTTPS 重定向到 HTTP"},
        {"asked directly", "http://localhost/x", "不允许的地址：localhost:80"},
        {"over the cap", "http://pvp.qq.com/big", "大于 2000 字节"},
        {"redirect loop", "http://pvp.qq.com/loop", "重定向超过 10 次"},
    };
    for (const Case& c : cases) {
        // Caps the body at 2000 bytes and allows only the game's hosts; the remaining limit keeps
        // its default.
        const FetchResult result = HttpGet(c.url, {2000, true});
        if (!c.error) {
            EXPECT_TRUE(result.Good()) << c.name << ": " << result.error;
            EXPECT_EQ(S(result.body).substr(0, 5), "path:") << c.name;
        } else {
            EXPECT_FALSE(result.complete) << c.name;
            // The over-the-cap row makes this matter: bytes already received must not be handed
            // out as a partial body.
            EXPECT_TRUE(result.body.empty()) << c.name;
            EXPECT_EQ(result.error, *c.error) << c.name;
        }
    }
    // The loopback redirect refused in the table succeeds with default limits, which shows that
    // the refusal came from the host rule and not from the server.
    EXPECT_TRUE(HttpGet("http://pvp.qq.com/to?url=http://127.0.0.1:" + port + "/x").Good())
        << "the general client follows any redirect";
}

// Each way a fetch can fail is named in Chinese, from what libcurl recorded of it (the
// system's error, the certificate check's result, the proxy's answer), host names as they are.
TEST_F(HttpGetBytesTest, NamesEachFailureAsAPersonReadsIt)
{
    const std::string ca = test::SharedTestPki().caCertificate;
    test::LocalServer expired(&test::SharedTestPki().expiredProgramHosts);
    test::LocalServer impostor(&test::SharedTestPki().otherHost);
    struct Case {
        const char* name;
        // A function, so a row's routing is built when its turn comes.
        std::function<TestRouting()> routing;
        std::string url;
        bool timeLimits;  // the program's own fetch limits
        std::string error;
    };
    // The returned lambda captures by copy because these parameters are gone by the time the loop
    // calls it.
    const auto routed = [](std::vector<std::string> connectTo, std::string caFile, long capMs = 0) {
        return [=] { return TestRouting{connectTo, caFile, std::chrono::milliseconds(capMs)}; };
    };
    // Rows with {} in the fourth place get false for timeLimits. Names under .invalid are reserved
    // and do not resolve, yet the error must name pvp.qq.com, the host that was asked for, not the
    // one it was routed to.
    const Case cases[] = {
        {"refused", routed({"pvp.qq.com:443:127.0.0.1:1"}, ca), "https://pvp.qq.com/x", false, "pvp.qq.com 拒绝连接"},
        {"no such host",
         routed({"pvp.qq.com:443:no-such-host.invalid:443"}, ca),
         "https://pvp.qq.com/x",
         {},
         "找不到主机 pvp.qq.com"},
        {"test CA missing",
         routed(server->ConnectTo(), ""),
         "https://game.gtimg.cn/x",
         {},
         "game.gtimg.cn 的证书不受信任"},
        {"expired", [&] { return expired.Routing(); }, "https://pvp.qq.com/x", false, "pvp.qq.com 的证书已过期"},
        {"another name",
         [&] { return impostor.Routing(); },
         "https://game.gtimg.cn/x",
         {},
         "证书与主机名 game.gtimg.cn 不符"},
        {"no answer in time", routed(server->ConnectTo(), ca, 1000), "https://pvp.qq.com/stall", true,
         "等待 pvp.qq.com 超时"},
        {"too slow", routed(server->ConnectTo(), ca, 1000), "https://pvp.qq.com/trickle", true, "太慢"},
        {"cut short", routed(server->ConnectTo(), ca), "https://pvp.qq.com/cut", false, "答复不完整，连接提前断开"},
        {"not a web address", routed(server->ConnectTo(), ca), "ftp://pvp.qq.com/x", false, "不是 HTTP 或 HTTPS 地址"},
    };
    for (const Case& c : cases) {
        SetTestRouting(c.routing());
        // Timed rows use a cap of 1 << 20 = 1048576 bytes, the host rule and the time limits. The
        // others use the defaults, so the ftp row is reported for its scheme and not as a refused
        // address.
        const FetchResult result = HttpGet(c.url, c.timeLimits ? GetLimits{1 << 20, true, true} : GetLimits{});
        EXPECT_FALSE(result.complete) << c.name;
        EXPECT_EQ(result.error, c.error) << c.name;
    }
    // Neither server may see a request, since the certificate check has to fail before one is
    // sent.
    EXPECT_EQ(expired.RequestCount() + impostor.RequestCount(), 0u);
}

TEST_F(HttpGetBytesTest, NamesAProxyThatWantsAPassword)
{
    test::Tinyproxy proxy("user", "secret");
    // setenv may invalidate the pointer from getenv, so the value is copied first; afterwards the
    // pointer is only compared with null.
    const char* const before = std::getenv("https_proxy");
    const std::string saved = before != nullptr ? before : "";
    // libcurl takes the proxy for https addresses from this variable. The address carries no user
    // name or password, so the proxy has to ask for them.
    setenv("https_proxy", ("http://" + proxy.Address()).c_str(), 1);
    const FetchResult result = HttpGet("https://pvp.qq.com/x");
    // Restored before the checks. A variable that was unset is removed again, because an empty
    // value would not be the same state.
    before != nullptr ? setenv("https_proxy", saved.c_str(), 1) : unsetenv("https_proxy");
    EXPECT_FALSE(result.complete);
    EXPECT_EQ(result.error, "代理服务器要求用户名和密码");
}

}  // namespace
}  // namespace qm::http
