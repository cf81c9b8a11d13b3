#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "http/routing.h"
#include "platform/run_directory.h"
#include "tests/support/nginx_server.h"
#include "tests/support/temp_dir.h"
#include "tests/transfer/picture_run.h"
#include "transfer/parallel_transfers.h"

namespace qm::transfer {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string PictureBytes(int i)
{
    return std::string("\xFF\xD8\xFF\xE0\0\x10JFIF", 10) + " picture " + std::to_string(i) + std::string(2000, 'x');
}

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
    fs::create_directories(site.Join("pictures"));
    for (int i = 0; i < Files; ++i) {
        test::WriteFile(site.Join("pictures/" + std::to_string(i) + ".jpg"), PictureBytes(i));
    }
    test::NginxServer server(site.Path(), KeepaliveRequests);
    test::TempDir dir;
    platform::SetRunDirectory(dir.Path());
    const fs::path tree = fs::path(dir.Path()) / "王者荣耀";
    fs::create_directories(tree);
    http::TestRouting routing = server.Routing();
    routing.timeoutCap = 5000ms;
    http::SetTestRouting(routing);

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
    http::SetTestRouting({});
}

}  // namespace
}  // namespace qm::transfer
