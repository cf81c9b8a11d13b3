#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdlib.h>
#include <string>
#include <vector>

#include "http/get_bytes.h"
#include "http/routing.h"
#include "http/web_request.h"
#include "platform/run_directory.h"
#include "tests/support/local_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tinyproxy.h"
#include "transfer/parallel_transfers.h"

namespace qm::transfer {
namespace {

using namespace std::chrono_literals;

// The proxy's own connections come from here, so the server tells them from direct ones.
const std::string ProxyOutgoing = "127.0.0.2";

const char* const ProxyVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                      "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

// Sets the proxy variables a case names, unsetting the others, and puts back what the
// process had when it goes. libcurl reads them as each transfer starts.
class ProxyEnvironment {
public:
    explicit ProxyEnvironment(const std::map<std::string, std::string>& values)
    {
        for (const char* name : ProxyVariables) {
            const char* value = getenv(name);
            saved_[name] = value == nullptr ? std::nullopt : std::optional<std::string>(value);
            unsetenv(name);
        }
        for (const auto& [name, value] : values) {
            setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ~ProxyEnvironment()
    {
        for (const auto& [name, value] : saved_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }
    ProxyEnvironment(const ProxyEnvironment&) = delete;
    ProxyEnvironment& operator=(const ProxyEnvironment&) = delete;

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

struct Arrival {
    std::string path;
    std::string from;  // address and port the server saw the connection come from
    bool proxied;
};

class ProxyEnvironmentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::SetRunDirectory(dir.Path());
        http::TestRouting routing = server.Routing();
        routing.timeoutCap = 5000ms;
        http::SetTestRouting(routing);
        server.Get("/proxy/.*", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(mutex);
            arrivals.push_back({request.path, request.remote_addr + ":" + std::to_string(request.remote_port),
                                request.remote_addr == ProxyOutgoing});
            response.set_content("answered", "text/plain");
        });
    }
    void TearDown() override { http::SetTestRouting({}); }

    test::TempDir dir;
    test::LocalServer server;
    std::mutex mutex;
    std::vector<Arrival> arrivals;
};

// Every request of the program goes through one of three paths: the engine's downloads
// and pages, HttpGet (the catalogues, the voice sample) and WebRequest. Each asks both
// hosts over both schemes; with the test routes every proxied connection is a CONNECT
// tunnel, so the proxy's tunnels are the connections the server saw from it.
TEST_F(ProxyEnvironmentTest, EveryFetchFollowsTheProxyVariables)
{
    const std::vector<std::string> origins = {"http://pvp.qq.com", "https://pvp.qq.com", "http://game.gtimg.cn",
                                              "https://game.gtimg.cn"};
    const struct {
        std::string name;
        std::map<std::string, std::string> variables;  // "PROXY" stands for the proxy's URL
        std::set<std::string> proxied;                 // the origins that go through it
    } cases[] = {
        {"http_proxy carries plain http", {{"http_proxy", "PROXY"}}, {origins[0], origins[2]}},
        {"HTTP_PROXY is never read", {{"HTTP_PROXY", "PROXY"}}, {}},
        {"https_proxy carries https", {{"https_proxy", "PROXY"}}, {origins[1], origins[3]}},
        {"HTTPS_PROXY too", {{"HTTPS_PROXY", "PROXY"}}, {origins[1], origins[3]}},
        {"all_proxy carries both", {{"all_proxy", "PROXY"}}, {origins.begin(), origins.end()}},
        {"ALL_PROXY too", {{"ALL_PROXY", "PROXY"}}, {origins.begin(), origins.end()}},
        {"no_proxy skips a domain", {{"all_proxy", "PROXY"}, {"no_proxy", "gtimg.cn"}}, {origins[0], origins[1]}},
        {"NO_PROXY skips every host", {{"https_proxy", "PROXY"}, {"http_proxy", "PROXY"}, {"NO_PROXY", "*"}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::Tinyproxy proxy({}, {}, ProxyOutgoing);
        std::map<std::string, std::string> variables = c.variables;
        for (auto& [name, value] : variables) {
            if (value == "PROXY") {
                value = "http://" + proxy.Address();
            }
        }
        {
            std::lock_guard lock(mutex);
            arrivals.clear();
        }
        std::map<std::string, std::string> originOf;  // path -> origin
        {
            ProxyEnvironment environment(variables);
            ParallelTransfers engine;
            for (const std::string& origin : origins) {
                const std::string tag =
                    "/" + origin.substr(0, origin.find(':')) + "/" + origin.substr(origin.find("//") + 2);
                const std::string engineUrl = origin + "/proxy/engine" + tag;
                const std::string getUrl = origin + "/proxy/get" + tag;
                const std::string requestUrl = origin + "/proxy/request" + tag;
                originOf["/proxy/engine" + tag] = origin;
                originOf["/proxy/get" + tag] = origin;
                originOf["/proxy/request" + tag] = origin;

                EXPECT_TRUE(engine.FetchText(engineUrl).answered) << engineUrl;
                const http::FetchResult got = http::HttpGet(getUrl);
                EXPECT_TRUE(got.Good()) << getUrl << ": " << got.error;
                http::WebRequestOptions options;
                EXPECT_EQ(http::WebRequest(requestUrl, options), "answered")
                    << requestUrl << ": " << options.StatusText;
            }
            engine.Finish();
        }

        std::lock_guard lock(mutex);
        EXPECT_EQ(arrivals.size(), originOf.size());
        std::set<std::string> tunnelled;
        for (const Arrival& arrival : arrivals) {
            const std::string& origin = originOf[arrival.path];
            EXPECT_EQ(arrival.proxied, c.proxied.count(origin) == 1) << arrival.path << " from " << arrival.from;
            if (arrival.proxied) {
                tunnelled.insert(arrival.from);
            }
        }
        // One CONNECT per connection the server saw from the proxy, and nothing else asked
        // of the proxy.
        EXPECT_EQ(proxy.Tunnels(), tunnelled.size());
        EXPECT_EQ(proxy.Requests(), proxy.Tunnels());
        EXPECT_EQ(tunnelled.empty(), c.proxied.empty());
    }
}

}  // namespace
}  // namespace qm::transfer
