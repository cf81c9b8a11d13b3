#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "http/routing.h"
#include "platform/run_directory.h"
#include "tests/support/local_server.h"
#include "tests/support/temp_dir.h"
#include "tests/transfer/picture_run.h"
#include "transfer/parallel_transfers.h"

namespace qm::transfer {
namespace {

namespace fs = std::filesystem;

const std::string Picture = std::string("\xFF\xD8\xFF\xE0\0\x10JFIF", 10) + " a picture";

// What the server did while it asked for less.
struct Refusals {
    std::mutex mutex;
    std::chrono::steady_clock::time_point from;
    bool started = false;
    std::size_t sent = 0;
    std::size_t requests = 0;
};

struct SlowDownCase {
    const char* name;
    int status;
};

// A server that answers everything with 429 (or 503) and Retry-After: 1 for its first
// second is asked less: the host waits for the time it names before asking again, so
// only what was already on its way is refused, never one refusal per file. Every file
// still lands, and the run counts the refusals.
TEST(EngineSlowDownTest, RetryAfterHoldsTheHostBackAndTheRunCompletes)
{
    constexpr int Files = 40;
    for (const SlowDownCase c : {SlowDownCase{"429", 429}, SlowDownCase{"503", 503}}) {
        SCOPED_TRACE(c.name);
        test::LocalServer server;
        auto refusals = std::make_shared<Refusals>();
        const int status = c.status;
        server.Get("/pictures/\\d+\\.jpg", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(Picture, "image/jpeg");
        });
        server.SetFilter([refusals, status](const httplib::Request& request, httplib::Response& response,
                                            const test::LocalServer::Handler& route) {
            {
                std::lock_guard lock(refusals->mutex);
                ++refusals->requests;
                const auto now = std::chrono::steady_clock::now();
                if (!refusals->started) {
                    refusals->started = true;
                    refusals->from = now;
                }
                if (now - refusals->from < std::chrono::seconds(1)) {
                    ++refusals->sent;
                    response.status = status;
                    response.set_header("Retry-After", "1");
                    response.set_content("<html>slow down</html>", "text/html");
                    return true;
                }
            }
            route(request, response);
            return true;
        });
        test::TempDir dir;
        platform::SetRunDirectory(dir.Path());
        const fs::path tree = fs::path(dir.Path()) / "王者荣耀";
        fs::create_directories(tree);
        http::SetTestRouting(server.Routing());

        const auto [failures, counts] = DownloadNumberedPictures(Files, tree);
        http::SetTestRouting({});

        EXPECT_TRUE(failures.empty());
        for (int i = 0; i < Files; ++i) {
            EXPECT_EQ(test::ReadFile(tree / (std::to_string(i) + ".jpg")), Picture) << i;
        }
        std::lock_guard lock(refusals->mutex);
        // At most what the host's connections carried when the first refusal came.
        EXPECT_GE(refusals->sent, 1U);
        EXPECT_LE(refusals->sent, static_cast<std::size_t>(ConnectionsPerHost));
        EXPECT_EQ(refusals->requests, Files + refusals->sent);
        EXPECT_EQ(counts.slowDowns, refusals->sent);
        EXPECT_EQ(counts.retries, refusals->sent);
    }
}

}  // namespace
}  // namespace qm::transfer
