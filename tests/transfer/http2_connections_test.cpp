#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "http/routing.h"
#include "platform/run_directory.h"
#include "tests/support/nginx_server.h"
#include "tests/support/raw_listener.h"
#include "tests/support/temp_dir.h"
#include "tests/transfer/picture_run.h"
#include "transfer/parallel_transfers.h"
#include "transfer/request_policy.h"

namespace qm::transfer {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string PictureBytes(int i)
{
    return std::string("\xFF\xD8\xFF\xE0\0\x10JFIF", 10) + " picture " + std::to_string(i) + std::string(2000, 'x');
}

void WritePictures(const test::TempDir& site, int count)
{
    fs::create_directories(site.Join("pictures"));
    for (int i = 0; i < count; ++i) {
        test::WriteFile(site.Join("pictures/" + std::to_string(i) + ".jpg"), PictureBytes(i));
    }
}

// The run's tree in a fresh folder, and the program's hosts routed to the server with
// every wait capped at 5 s (longer than the wait for a silent host).
struct RunFolder {
    explicit RunFolder(const test::NginxServer& server)
        : tree(fs::path(dir.Path()) / "王者荣耀")
    {
        platform::SetRunDirectory(dir.Path());
        fs::create_directories(tree);
        http::TestRouting routing = server.Routing();
        routing.timeoutCap = 5000ms;
        http::SetTestRouting(routing);
    }
    ~RunFolder() { http::SetTestRouting({}); }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    test::TempDir dir;
    fs::path tree;
};

// nginx ends a connection after every 100 requests with a GOAWAY while up to 128 streams
// ride on it, as servers routinely do. A run of 1,500 files over such a server, then a
// re-run with conditions: every file lands, then is kept; none waits out a time-out (the
// cap turns a stalled stream into one, and a time-out into a retry); the GOAWAYs do not
// slow the host down; and the host is reached over few connections at a time, not a new
// one for each request that finds the others full.
TEST(EngineHttp2Test, RoutineGoawaysNeitherStallNorSlowTheHostDown)
{
    constexpr int Files = 1500;
    constexpr int KeepaliveRequests = 100;
    test::TempDir site;
    WritePictures(site, Files);
    test::NginxServer server(site.Path(), KeepaliveRequests);
    RunFolder run(server);
    const fs::path& tree = run.tree;

    struct Pass {
        const char* name;
        std::size_t kept;
    };
    for (const Pass pass : {Pass{"first run", 0}, Pass{"re-run", Files}}) {
        SCOPED_TRACE(pass.name);
        const std::size_t before = server.Log().size();
        const auto [failures, counts] = DownloadNumberedPictures(Files, tree);
        EXPECT_TRUE(failures.empty()) << failures.front().reason;
        for (int i = 0; i < Files; ++i) {
            ASSERT_EQ(test::ReadFile(tree / (std::to_string(i) + ".jpg")), PictureBytes(i)) << i;
        }
        EXPECT_EQ(counts.notModified, pass.kept);
        EXPECT_EQ(counts.retries, 0U);
        EXPECT_EQ(counts.slowDowns, 0U);

        const std::vector<test::NginxServer::Served> log = server.Log();
        std::set<long> connections;
        for (std::size_t i = before; i < log.size(); ++i) {
            EXPECT_EQ(log[i].protocol, "HTTP/2.0");
            connections.insert(log[i].connection);
        }
        // Each connection carries its 100 requests, but for those the GOAWAY cut off,
        // asked again on the next; the connections the host is held to come on top.
        const std::size_t served = log.size() - before;
        EXPECT_GE(served, static_cast<std::size_t>(Files));
        EXPECT_LE(connections.size(), served / KeepaliveRequests + 2 * ConnectionsPerHost);
    }
}

// A host whose connections were opened ahead (while a run's lists load) serves the run's
// requests on them, with no handshake of their own and no connection more, also after a
// lone request (libcurl's own cache would keep four connections then); the requests that
// opened them are the root's, without a body, and recorded nowhere.
TEST(EngineHttp2Test, ThePicturesOfAHostOpenedAheadTakeItsOpenConnections)
{
    constexpr int Files = 300;
    test::TempDir site;
    WritePictures(site, Files);
    test::NginxServer server(site.Path(), 1000);
    RunFolder run(server);

    // Two streams a connection, so that the pictures need all six.
    const auto [failures, counts] = RunEngine(
        [&](ParallelTransfers& engine) {
            engine.PreferHttps("game.gtimg.cn");
            engine.Preconnect("http://game.gtimg.cn/pictures/ignored.jpg");
            for (int i = 0; i < 500 && server.Log().size() < static_cast<std::size_t>(ConnectionsPerHost); ++i) {
                std::this_thread::sleep_for(10ms);
            }
            EXPECT_EQ(engine.FetchText("https://game.gtimg.cn/pictures/0.jpg").status, 200);
            for (int i = 0; i < Files; ++i) {
                engine.DownloadFile("http://game.gtimg.cn/pictures/" + std::to_string(i) + ".jpg",
                                    run.tree / (std::to_string(i) + ".jpg"));
            }
        },
        EngineSettings{.streamsPerConnection = 2});

    EXPECT_TRUE(failures.empty()) << failures.front().reason;
    EXPECT_EQ(counts.requests, static_cast<std::size_t>(ConnectionsPerHost + 1 + Files));
    for (int i = 0; i < Files; ++i) {
        ASSERT_EQ(test::ReadFile(run.tree / (std::to_string(i) + ".jpg")), PictureBytes(i)) << i;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(run.tree), fs::directory_iterator()), Files);

    const std::vector<test::NginxServer::Served> log = server.Log();
    ASSERT_EQ(log.size(), static_cast<std::size_t>(ConnectionsPerHost + 1 + Files));
    std::set<long> opened;
    for (int i = 0; i < ConnectionsPerHost; ++i) {
        EXPECT_EQ(log[i].method, "HEAD");
        EXPECT_EQ(log[i].path, "/");
        EXPECT_EQ(log[i].protocol, "HTTP/2.0");
        opened.insert(log[i].connection);
    }
    EXPECT_EQ(opened.size(), static_cast<std::size_t>(ConnectionsPerHost));
    std::set<long> used;
    for (std::size_t i = ConnectionsPerHost; i < log.size(); ++i) {
        EXPECT_EQ(log[i].method, "GET");
        EXPECT_EQ(opened.count(log[i].connection), 1U) << log[i].path << " on connection " << log[i].connection;
        used.insert(log[i].connection);
    }
    // None of them was closed while the engine held little else.
    EXPECT_EQ(used, opened);
}

// An HTTP/2 host that goes silent (answers that never begin, as on a connection libcurl
// stopped reading) is not waited on for the whole time-out each time: its requests are
// asked again, on a new connection, no more often than a request may be tried, and then
// fail as timed out; the host is not given up.
TEST(EngineHttp2Test, ASilentHostIsAskedAgainAsOftenAsARequestMayBeTried)
{
    constexpr int Silent = 3;
    test::TempDir site;
    WritePictures(site, 1);
    test::RawListener silence("");
    test::NginxServer server(site.Path(), 1000, silence.Port());
    RunFolder run(server);

    const auto [failures, counts] = RunEngine([&](ParallelTransfers& engine) {
        // Heard first, and known for HTTP/2.
        EXPECT_EQ(engine.FetchText("https://game.gtimg.cn/pictures/0.jpg").status, 200);
        for (int i = 0; i < Silent; ++i) {
            engine.DownloadFile("https://game.gtimg.cn/silent/" + std::to_string(i) + ".jpg",
                                run.tree / (std::to_string(i) + ".jpg"));
        }
    });

    ASSERT_EQ(failures.size(), static_cast<std::size_t>(Silent));
    for (const TransferFailure& failure : failures) {
        EXPECT_NE(failure.reason.find("超时"), std::string::npos) << failure.reason;
        EXPECT_NE(failure.reason.find(std::to_string(MaxAttemptsPerRequest)), std::string::npos) << failure.reason;
    }
    EXPECT_EQ(counts.stalledAgain, static_cast<std::size_t>(Silent * (MaxAttemptsPerRequest - 1)));
    EXPECT_EQ(counts.requests, static_cast<std::size_t>(1 + Silent * MaxAttemptsPerRequest));
}

}  // namespace
}  // namespace qm::transfer
