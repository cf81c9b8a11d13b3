#include "http/get_bytes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "http/routing.h"
#include "tests/support/local_server.h"
#include "text/codepage.h"

namespace qm::http {
namespace {

using text::Gbk;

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
        server->Get("/.*", [](const httplib::Request& request, httplib::Response& response) {
            if (request.path.rfind("/images/", 0) == 0) {
                response.status = 404;
                response.set_content("<html>404 Not Found</html>", "text/html");
                return;
            }
            response.set_content("path:" + request.path, "text/plain");
        });
        server->Serve("/images/yxzj/img201606/heroimg/105/105.jpg", std::string("\xFF\xD8\0\x01jpeg", 8), "image/jpeg");
        server->Serve("/error", "<html>500</html>", "text/html", 500);
        server->Get("/moved", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("/images/yxzj/img201606/heroimg/105/105.jpg");
        });
        server->Get("/to", [](const httplib::Request& request, httplib::Response& response) {
            response.set_redirect(request.get_param_value("url"));
        });
        server->Get("/big", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(std::string(3000, 'x'), "application/json");
        });
        server->Get("/stall", [](const httplib::Request&, httplib::Response& response) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            response.set_content("late", "text/plain");
        });
        server->Get("/cut", [](const httplib::Request&, httplib::Response& response) {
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
    void SetUp() override { SetTestRouting(server->Routing()); }
    void TearDown() override { SetTestRouting({}); }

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
    EXPECT_EQ(S(HttpGetBytes(Gbk("https://pvp.qq.com/语音/a b.mp3"))), "path:/语音/a b.mp3");
}

TEST_F(HttpGetBytesTest, GivesEmptyBytesForEveryFailure)
{
    struct Case {
        const char* name;
        Text url;
    };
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
    EXPECT_TRUE(notFound.complete);
    EXPECT_FALSE(notFound.Good());
}

TEST_F(HttpGetBytesTest, StallEndsAtTheTimeOut)
{
    TestRouting routing = server->Routing();
    routing.timeoutCap = std::chrono::milliseconds(1000);
    SetTestRouting(routing);
    const FetchResult result = HttpGet("https://pvp.qq.com/stall");
    EXPECT_FALSE(result.complete);
    EXPECT_TRUE(result.body.empty());
}

TEST_F(HttpGetBytesTest, RefusesACertificateForAnotherName)
{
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
    routing.caFile.clear();
    SetTestRouting(routing);
    EXPECT_TRUE(HttpGetBytes("https://game.gtimg.cn/images/yxzj/img201606/heroimg/105/105.jpg").empty());
}

TEST_F(HttpGetBytesTest, UnreachablePortGivesEmptyBytes)
{
    TestRouting routing;
    routing.connectTo = {"pvp.qq.com:443:127.0.0.1:1"};
    routing.caFile = test::SharedTestPki().caCertificate;
    SetTestRouting(routing);
    EXPECT_TRUE(HttpGetBytes("https://pvp.qq.com/x").empty());
}

// The program's own fetches (catalogues, voice sample) go only to the game's hosts, on
// every hop, and stop at their cap; the general client follows anything.
TEST_F(HttpGetBytesTest, GameHostsOnlyChecksEveryHopAndTheCap)
{
    const std::string port = std::to_string(server->HttpPort());
    struct Case {
        const char* name;
        std::string url;
        const char* error;  // nullptr: fetched
    };
    const Case cases[] = {
        {"same host", "http://pvp.qq.com/to?url=/path-a", nullptr},
        {"image host, up to https", "http://pvp.qq.com/to?url=https://game.gtimg.cn/path-b", nullptr},
        {"loopback address", "http://pvp.qq.com/to?url=http://127.0.0.1:" + port + "/x",
         "address not allowed: 127.0.0.1:"},
        {"other port", "http://pvp.qq.com/to?url=http://pvp.qq.com:" + port + "/x", "address not allowed: pvp.qq.com:"},
        {"other host", "http://pvp.qq.com/to?url=http://example.com/x", "address not allowed: example.com:80"},
        {"down to http", "https://pvp.qq.com/to?url=http://pvp.qq.com/x", "redirect to http refused"},
        {"asked directly", "http://localhost/x", "address not allowed: localhost:80"},
        {"over the cap", "http://pvp.qq.com/big", "larger than 2000 bytes"},
    };
    for (const Case& c : cases) {
        const FetchResult result = HttpGet(c.url, {2000, true});
        if (c.error == nullptr) {
            EXPECT_TRUE(result.Good()) << c.name << ": " << result.error;
            EXPECT_EQ(S(result.body).substr(0, 5), "path:") << c.name;
        } else {
            EXPECT_FALSE(result.complete) << c.name;
            EXPECT_TRUE(result.body.empty()) << c.name;
            EXPECT_EQ(result.error.substr(0, std::string(c.error).size()), c.error) << c.name;
        }
    }
    EXPECT_TRUE(HttpGet("http://pvp.qq.com/to?url=http://127.0.0.1:" + port + "/x").Good())
        << "the general client follows any redirect";
}

}  // namespace
}  // namespace qm::http
