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

}  // namespace
}  // namespace qm::http
