/*
 * Checks WebRequest from both ends: the bytes it puts on the wire, and the texts, bytes and status
 * it hands back. The WebRequestWire tests read the raw request that a RawListener recorded, the
 * failure table provokes the numbered error texts, and the WebRequestSite tests use real host
 * names that test routing leads to a local HTTP and HTTPS server. Options carry both input and
 * output, so most tests make a new object for each request. Expected Chinese texts are converted
 * to GBK before they are compared.
 */
#include "http/web_request.h"

#include <gtest/gtest.h>

#include <chrono>

#include "http/routing.h"
#include "tests/support/local_server.h"
#include "tests/support/raw_listener.h"
#include "text/codepage.h"

namespace qm::http {
namespace {

using text::Gbk;

// Content-Length matches the two bytes of "ok", and "Connection: close" ends the connection, so
// the next request to the same listener has to open a new one.
const std::string Ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
const std::string UserAgent = "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)\r\n";
// Ends after the line break of its last header. The empty line that closes the header block is
// added where a whole request is expected.
const std::string DefaultLines = UserAgent
                                 + "Accept: text/html, application/xhtml+xml, */*\r\n"
                                   "Accept-Encoding: identity\r\n"
                                   "Accept-Language: zh-cn\r\n"
                                   "Cache-Control: no-cache\r\n";

// Gives no slash after the port, so that a case can also test a URL without a path.
std::string Base(const test::RawListener& listener)
{
    return "http://127.0.0.1:" + std::to_string(listener.Port());
}

// Copies by iterator and not as a C string, so zero bytes stay in the comparison.
std::string S(const Bytes& b)
{
    return std::string(b.begin(), b.end());
}

// Compares the whole request, so a header that the HTTP library added by itself, or a changed
// order, would fail here. Host comes first and names the port.
TEST(WebRequestWire, SendsExactlyTheHeaderText)
{
    test::RawListener listener(Ok);
    WebRequestOptions options;
    EXPECT_EQ(WebRequest(Base(listener) + "/a/b?x=1", options), "ok");
    EXPECT_EQ(options.StatusText, "200 OK");
    EXPECT_EQ(listener.Request(), "GET /a/b?x=1 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(listener.Port()) + "\r\n"
                                      + DefaultLines + "\r\n");
}

TEST(WebRequestWire, FollowsTheUrlRules)
{
    struct Case {
        const char* suffix;
        const char* requestLine;
    };
    // Without a slash after the port the request is for "/" and the query is not sent; after a
    // path the query stays. A fragment such as "#frag" is cut off.
    const Case cases[] = {
        {"", "GET / HTTP/1.1"},
        {"?x=1", "GET / HTTP/1.1"},
        {"/a/b?x=1", "GET /a/b?x=1 HTTP/1.1"},
        {"/p#frag", "GET /p HTTP/1.1"},
    };
    test::RawListener listener(Ok);
    // Requests are read back by their order of arrival. Each case sends exactly one, so n stays in
    // step with the table.
    std::size_t n = 0;
    for (const auto& c : cases) {
        WebRequest(Base(listener) + c.suffix);
        const std::string request = listener.Request(n++);
        EXPECT_EQ(request.substr(0, request.find("\r\n")), c.requestLine) << c.suffix;
    }
}

TEST(WebRequestWire, SendsTheMethodOfTheIndex)
{
    // The indices 8 and -1 name no verb of their own and fall back to GET.
    const std::pair<int, const char*> cases[] = {{0, "GET"},    {1, "POST"},  {2, "HEAD"}, {3, "PUT"}, {4, "OPTIONS"},
                                                 {5, "DELETE"}, {6, "TRACE"}, {8, "GET"},  {-1, "GET"}};
    test::RawListener listener(Ok);
    std::size_t n = 0;
    for (const auto& [index, verb] : cases) {
        WebRequestOptions options;
        options.Method = index;
        WebRequest(Base(listener) + "/m", options);
        const std::string request = listener.Request(n++);
        // The verb is the text before the first space of the request line.
        EXPECT_EQ(request.substr(0, request.find(' ')), verb) << index;
    }
}

// Four requests go to one listener and are read back as 0 to 3, so adding or moving a request
// shifts the numbers after it.
TEST(WebRequestWire, BodiesHeadersCookiesAndCredentials)
{
    test::RawListener listener(Ok);
    const std::string host = "Host: 127.0.0.1:" + std::to_string(listener.Port()) + "\r\n";

    WebRequestOptions post;
    post.Method = 1;
    post.PostText = "a=1&b=2";
    WebRequest(Base(listener) + "/post", post);
    // The substr call makes a copy, because insert changes its string and DefaultLines is const.
    // The Content-Type line goes in just before Cache-Control, and Content-Length is 7 for the
    // seven bytes of "a=1&b=2".
    EXPECT_EQ(listener.Request(0), "POST /post HTTP/1.1\r\n" + host
                                       + DefaultLines.substr(0, DefaultLines.size())
                                             .insert(DefaultLines.find("Cache-Control"),
                                                     "Content-Type: application/x-www-form-urlencoded\r\n")
                                       + "Content-Length: 7\r\n\r\na=1&b=2");

    // Method keeps its default, so this is a GET that still carries a body. The caller's accept
    // line moves to the front with its name capitalised and replaces the default one, and the
    // keep-alive line disappears.
    WebRequestOptions getWithBody;
    getWithBody.PostBytes = {'x', '\0', 'y'};
    getWithBody.ExtraHeaders = "accept: */*\r\nconnection: keep-alive";
    getWithBody.SendCookies = "a=1; b=2";
    WebRequest(Base(listener) + "/get", getWithBody);
    // The length 3 is given because the body holds a zero byte, at which a plain literal would
    // end. Content-Length counts that byte too.
    EXPECT_EQ(listener.Request(1), "GET /get HTTP/1.1\r\n" + host + "Accept: */*\r\n" + UserAgent
                                       + "Accept-Encoding: identity\r\nAccept-Language: zh-cn\r\n"
                                         "Cache-Control: no-cache\r\nCookie: a=1; b=2\r\nContent-Length: 3\r\n\r\n"
                                       + std::string("x\0y", 3));

    WebRequestOptions credentials;
    credentials.ServerUser = "user";
    credentials.ServerPassword = "secret";
    WebRequest(Base(listener) + "/auth", credentials);
    EXPECT_NE(listener.Request(2).find("Authorization: Basic dXNlcjpzZWNyZXQ=\r\n"), std::string::npos);

    // Basic credentials need a name and a password; with the name alone no Authorization line is
    // sent.
    WebRequestOptions halfCredentials;
    halfCredentials.ServerUser = "user";
    WebRequest(Base(listener) + "/half", halfCredentials);
    EXPECT_EQ(listener.Request(3).find("Authorization"), std::string::npos);
}

TEST(WebRequestFailures, GiveTheirNumberedTexts)
{
    // Sends nothing back, so the last row runs into its timeout of one second.
    test::RawListener silent("");
    struct Case {
        const char* name;
        std::string url;
        int timeout;
        bool defaultHeaders;
        const char* status;
    };
    // The rows follow the order in which a request can fail: reading the URL, setting the headers,
    // connecting, waiting for the answer. "no header text" uses the same address as "refused
    // connection" but gives 710, which shows that the headers are checked before a connection is
    // tried. Ports must lie between 1 and 65535, so 0 and 70000 already fail as URLs.
    const Case cases[] = {
        {"no scheme", "pvp.qq.com/x", 0, true, "701 解析URL地址失败!"},
        {"other scheme", "ftp://pvp.qq.com/x", 0, true, "701 解析URL地址失败!"},
        {"space", "http://127.0.0.1/a b", 0, true, "701 解析URL地址失败!"},
        {"control character", "http://127.0.0.1/a\tb", 0, true, "701 解析URL地址失败!"},
        {"port zero", "http://127.0.0.1:0/", 0, true, "701 解析URL地址失败!"},
        {"port too large", "http://127.0.0.1:70000/", 0, true, "701 解析URL地址失败!"},
        {"no host", "http:///x", 0, true, "701 解析URL地址失败!"},
        {"no header text", "http://127.0.0.1:1/", 0, false, "710 设置协议头失败!"},
        {"refused connection", "http://127.0.0.1:1/", 0, true, "711 发送请求失败!"},
        {"no answer in time", "http://127.0.0.1:" + std::to_string(silent.Port()) + "/", 1, true, "712 服务器未响应!"},
    };
    for (const auto& c : cases) {
        WebRequestOptions options;
        options.TimeoutSeconds = c.timeout;
        options.AddDefaultHeaders = c.defaultHeaders;
        // Marks that must survive: a failed request writes StatusText but leaves these two fields
        // as the caller set them.
        options.RedirectLocation = "kept";
        options.ResponseHeaders = "kept";
        EXPECT_EQ(WebRequest(c.url, options), "") << c.name;
        EXPECT_EQ(options.StatusText, Gbk(c.status)) << c.name;
        EXPECT_EQ(options.RedirectLocation, "kept") << c.name;
        EXPECT_EQ(options.ResponseHeaders, "kept") << c.name;
    }
}

// The program's own hosts, answered by the local servers through test routing.
class WebRequestSite : public ::testing::Test {
protected:
    // One server is shared by the suite, so a page registered here is there for all its tests. The
    // routing is set anew for each test, because TearDown clears it and one test points it at
    // another server.
    static void SetUpTestSuite()
    {
        server = new test::LocalServer();
        // The length 14 is needed because the data holds two zero bytes. They also show where the
        // returned text and ResponseBytes differ.
        server->Serve("/img/a.png", std::string("\x89PNG\r\n\x1a\n\0\0rest", 14), "image/png");
        server->Serve("/utf8.html", "<html><head><meta charset=\"utf-8\"></head><body>王者</body></html>", "text/html");
        server->Serve("/gbk.html", Gbk("<meta content=\"text/html; charset=gbk\">王者"), "text/html");
        server->Get("/moved",
                    [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/img/a.png"); });
        server->Get("/cookies", [](const httplib::Request&, httplib::Response& response) {
            response.set_header("Set-Cookie", "a=1; Path=/");
            // In httplib, set_header adds to what is there, so the answer carries two Set-Cookie
            // lines.
            response.set_header("Set-Cookie", "b=2");
            response.set_content("c", "text/plain");
        });
        server->Get("/cut", [](const httplib::Request&, httplib::Response& response) {
            // Promises 1000 bytes but delivers 9. On the next call the offset is above 0 and the
            // provider returns false, which breaks the answer off.
            response.set_content_provider(1000, "text/plain",
                                          [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                              if (offset > 0) {
                                                  return false;
                                              }
                                              sink.write("only half", 9);
                                              return true;
                                          });
        });
        server->Get("/huge", [](const httplib::Request&, httplib::Response& response) {
            // 257 MiB, which must stay above the size limit of WebRequest for the refusal test to
            // mean anything. The body goes out in pieces of at most 1 MiB, so the server never
            // holds it whole.
            response.set_content_provider(std::size_t{257} * 1024 * 1024, "application/octet-stream",
                                          [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                              // Never destroyed: a server thread may still be sending it when the
                                              // process exits.
                                              static const std::string& chunk = *new std::string(1 << 20, 'z');
                                              // The smaller of the two sizes keeps the last piece
                                              // within the announced length.
                                              sink.write(chunk.data(), std::min(length, chunk.size()));
                                              (void)offset;
                                              return true;
                                          });
        });
    }
    static void TearDownTestSuite() { delete server; }
    void SetUp() override { SetTestRouting(server->Routing()); }
    void TearDown() override { SetTestRouting({}); }

    static test::LocalServer* server;
};

test::LocalServer* WebRequestSite::server = nullptr;

TEST_F(WebRequestSite, AnswersAndRedirects)
{
    WebRequestOptions missing;
    // A 404 is an answer and not a failure, so its body is returned and its status line is kept.
    EXPECT_NE(WebRequest("https://game.gtimg.cn/none.jpg", missing).find("404"), std::string::npos);
    EXPECT_EQ(missing.StatusText, "404 Not Found");
    // The first 24 characters are the whole status line with its line break.
    EXPECT_EQ(missing.ResponseHeaders.substr(0, 24), "HTTP/1.1 404 Not Found\r\n");
    EXPECT_EQ(missing.ResponseHeaders.substr(missing.ResponseHeaders.size() - 2), "\r\n");

    WebRequestOptions stay;
    stay.NoRedirect = true;
    WebRequest("https://pvp.qq.com/moved", stay);
    EXPECT_EQ(stay.StatusText, "302 Found");
    // Holds the Location value as the server sent it, a bare path here, not a full URL.
    EXPECT_EQ(stay.RedirectLocation, "/img/a.png");

    WebRequestOptions follow;
    // The returned text stops at the first zero byte, after 8 bytes, while ResponseBytes below
    // holds all 14.
    EXPECT_EQ(WebRequest("https://pvp.qq.com/moved", follow), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(follow.StatusText, "200 OK");
    EXPECT_EQ(S(follow.ResponseBytes), std::string("\x89PNG\r\n\x1a\n\0\0rest", 14));
}

TEST_F(WebRequestSite, CollectsAndMergesCookies)
{
    WebRequestOptions merged;
    merged.SendCookies = "a=0; c=3";
    WebRequest("http://pvp.qq.com/cookies", merged);
    // The server's a=1 replaces the a=0 that was sent, c=3 is carried over since the server did
    // not set it, and "Path=/" is dropped as an attribute.
    EXPECT_EQ(merged.ReturnedCookies, "a=1; b=2; c=3");

    WebRequestOptions plain;
    // Cookies already in the field stay in front and the new ones are joined on. The text ends in
    // "; " so that they follow without a gap in the list.
    plain.ReturnedCookies = "old=1; ";
    WebRequest("http://pvp.qq.com/cookies", plain);
    EXPECT_EQ(plain.ReturnedCookies, "old=1; a=1; b=2");
}

TEST_F(WebRequestSite, DecodesDeclaredCharsets)
{
    // The charset comes from the meta tag in the page. UTF-8 text is converted to GBK, and a page
    // that declares gbk arrives with the same bytes.
    EXPECT_EQ(WebRequest("https://pvp.qq.com/utf8.html"),
              Gbk("<html><head><meta charset=\"utf-8\"></head><body>王者</body></html>"));
    EXPECT_EQ(WebRequest("https://pvp.qq.com/gbk.html"), Gbk("<meta content=\"text/html; charset=gbk\">王者"));
}

// A body that breaks off still counts as an answer: the status stays 200 and the 9 bytes that came
// are returned, unlike a body over the size limit.
TEST_F(WebRequestSite, KeepsWhatArrivedOfABodyCutShort)
{
    WebRequestOptions options;
    EXPECT_EQ(WebRequest("https://pvp.qq.com/cut", options), "only half");
    EXPECT_EQ(options.StatusText, "200 OK");
    EXPECT_EQ(S(options.ResponseBytes), "only half");
}

TEST_F(WebRequestSite, RefusesABodyOverTheSizeLimit)
{
    WebRequestOptions options;
    // A mark that shows the refused body does not touch the caller's bytes, not even with its
    // first part.
    options.ResponseBytes = {'k'};
    EXPECT_EQ(WebRequest("http://pvp.qq.com/huge", options), "");
    EXPECT_EQ(options.StatusText, Gbk("713 读取数据失败!"));
    EXPECT_EQ(S(options.ResponseBytes), "k");
}

TEST_F(WebRequestSite, RefusesACertificateForAnotherName)
{
    // Its certificate is made out to another host, so the secure connection is refused and the
    // request ends with 711 before an HTTP status exists. This routing replaces the one from
    // SetUp, and TearDown clears it.
    test::LocalServer impostor(&test::SharedTestPki().otherHost);
    SetTestRouting(impostor.Routing());
    WebRequestOptions options;
    EXPECT_EQ(WebRequest("https://pvp.qq.com/", options), "");
    EXPECT_EQ(options.StatusText, Gbk("711 发送请求失败!"));
}

}  // namespace
}  // namespace qm::http
