#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "http/routing.h"
#include "platform/run_directory.h"
#include "tests/support/endless_body.h"
#include "tests/support/local_server.h"
#include "tests/support/temp_dir.h"
#include "tests/transfer/peak_memory.h"
#include "transfer/parallel_transfers.h"

namespace qm::transfer {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Millis = std::chrono::milliseconds;

const std::string GoodPicture = std::string("\xFF\xD8\xFF\xE0\0\x10JFIF", 10) + " a good picture";
const std::string EarlierPicture = std::string("\xFF\xD8\xFF\xE0\0\x10JFIF", 10) + " the earlier picture";

// One site for the suite: a server that goes away would first wait for the connections
// the process keeps open to it.
test::LocalServer& Site()
{
    static test::LocalServer* site = [] {
        auto* server = new test::LocalServer();
        server->Serve("/good.jpg", GoodPicture, "image/jpeg");
        server->Get("/hostile/landed-.*", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(GoodPicture, "image/jpeg");
        });
        // 100 MB with its length announced.
        server->Get("/hostile/huge.jpg", [](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(100 * 1024 * 1024, "image/jpeg",
                                          [](std::size_t, std::size_t length, httplib::DataSink& sink) {
                                              // Never destroyed: a server thread may still be sending it when the
                                              // process exits.
                                              static const std::string& filler = *new std::string(64 * 1024, 'x');
                                              return sink.write(filler.data(), std::min(length, filler.size()));
                                          });
        });
        server->Get("/hostile/endless\\..*", [](const httplib::Request&, httplib::Response& response) {
            test::EndlessBody(response, 64 * 1024, 0ms);
        });
        server->Get("/hostile/trickle\\..*", [](const httplib::Request&, httplib::Response& response) {
            test::EndlessBody(response, 1, 500ms);
        });
        // 40 KB/s: far above the low-speed floor, but never done.
        server->Get("/hostile/steady.jpg", [](const httplib::Request&, httplib::Response& response) {
            test::EndlessBody(response, 4096, 100ms);
        });
        server->Get("/hostile/loop.jpg", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("/hostile/loop.jpg");
        });
        server->Get("/hostile/to-port.jpg", [server](const httplib::Request&, httplib::Response& response) {
            const std::string port = std::to_string(server->HttpPort());
            response.set_redirect("http://127.0.0.1:" + port + "/hostile/landed-port.jpg");
        });
        server->Get("/hostile/to-elsewhere.jpg", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("http://evil.example.com/hostile/landed-elsewhere.jpg");
        });
        server->Get("/hostile/to-http.jpg", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("http://game.gtimg.cn/hostile/landed-http.jpg");
        });
        return server;
    }();
    return *site;
}

std::size_t AskedFor(const std::string& path)
{
    const auto log = Site().RequestLog();
    return static_cast<std::size_t>(std::count(log.begin(), log.end(), "GET " + path));
}

// Everything below the folder: "relative/path" of each file, "relative/path/" of each folder.
std::set<std::string> Everything(const fs::path& folder)
{
    std::set<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string relative = fs::relative(entry.path(), folder).string();
        found.insert(entry.is_directory() ? relative + "/" : relative);
    }
    return found;
}

enum class Ask { Download, ProbeAndDownload, FetchText };

struct HostileCase {
    const char* name;
    Ask ask;
    std::string url;
    std::string reason;   // the failure's reason begins with it
    Millis timeoutCap;    // the test routing's, which every wait of the engine scales with
    Millis endsWithin;    // from the ask to the end of the run
    std::string counted;  // a path whose requests the server counts
    std::size_t askedAtMost = 0;
};

std::vector<HostileCase> HostileCases()
{
    const std::string port = std::to_string(Site().HttpPort());
    return {
        // What libcurl met is said in Chinese too, with the host, after the tries it took.
        {"RefusedPort", Ask::Download, "https://closed.qq.com/hostile/refused.jpg", "closed.qq.com 拒绝连接", 1000ms,
         10s, "/hostile/refused.jpg", 0},
        {"NoSuchHost", Ask::FetchText, "https://gone.qq.com/hostile/gone.shtml", "找不到主机 gone.qq.com", 1000ms, 10s,
         "/hostile/gone.shtml", 0},
        {"Picture100MB", Ask::Download, "https://game.gtimg.cn/hostile/huge.jpg", "大于 32 MB", 3000ms, 5s,
         "/hostile/huge.jpg", 1},
        {"EndlessPicture", Ask::ProbeAndDownload, "https://game.gtimg.cn/hostile/endless.jpg", "大于 32 MB", 3000ms,
         15s, "/hostile/endless.jpg", 1},
        {"EndlessSound", Ask::Download, "https://game.gtimg.cn/hostile/endless.mp3", "大于 16 MB", 3000ms, 15s,
         "/hostile/endless.mp3", 1},
        {"EndlessPage", Ask::FetchText, "https://pvp.qq.com/hostile/endless.shtml", "大于 4 MB", 3000ms, 10s,
         "/hostile/endless.shtml", 1},
        {"EndlessList", Ask::FetchText, "https://pvp.qq.com/hostile/endless.json", "大于 16 MB", 3000ms, 15s,
         "/hostile/endless.json", 1},
        // Under a 1 s low-speed window a byte each 500 ms ends an attempt in a second or
        // two; the picture's deadline would be 34 s. One retry at most.
        {"Trickle", Ask::Download, "https://game.gtimg.cn/hostile/trickle.jpg", "太慢", 1000ms, 10s,
         "/hostile/trickle.jpg", 2},
        {"TrickleProbed", Ask::ProbeAndDownload, "https://game.gtimg.cn/hostile/trickle.jpg", "太慢", 1000ms, 10s,
         "/hostile/trickle.jpg", 2},
        {"TricklePage", Ask::FetchText, "https://pvp.qq.com/hostile/trickle.shtml", "太慢", 1000ms, 10s,
         "/hostile/trickle.shtml", 2},
        // The picture's deadline shrinks to 3.4 s.
        {"NeverDone", Ask::Download, "http://game.gtimg.cn/hostile/steady.jpg", "太慢", 100ms, 9s,
         "/hostile/steady.jpg", 2},
        {"RedirectToLocalPort", Ask::Download, "https://game.gtimg.cn/hostile/to-port.jpg",
         "不允许的地址：127.0.0.1:" + port, 3000ms, 5s, "/hostile/landed-port.jpg", 0},
        {"RedirectOffList", Ask::Download, "http://game.gtimg.cn/hostile/to-elsewhere.jpg",
         "不允许的地址：evil.example.com:80", 3000ms, 5s, "/hostile/landed-elsewhere.jpg", 0},
        {"RedirectDownToHttp", Ask::ProbeAndDownload, "https://game.gtimg.cn/hostile/to-http.jpg",
         "不允许从 HTTPS 重定向到 HTTP", 3000ms, 5s, "/hostile/landed-http.jpg", 0},
        {"RedirectLoop", Ask::ProbeAndDownload, "https://game.gtimg.cn/hostile/loop.jpg", "重定向超过 10 次", 3000ms,
         5s, "/hostile/loop.jpg", 11},
        {"Port22InTheList", Ask::Download, "https://game.gtimg.cn:22/hostile/landed-22.jpg",
         "不允许的地址：game.gtimg.cn:22", 3000ms, 5s, "/hostile/landed-22.jpg", 0},
    };
}

class HostileEngineTest : public ::testing::Test {
protected:
    void TearDown() override { http::SetTestRouting({}); }

    // Every address a case names that would answer if it were reached: port 22 and the
    // off-list host lead to the local server too.
    static http::TestRouting RoutingFor(Millis timeoutCap)
    {
        http::TestRouting routing = Site().Routing();
        routing.connectTo.push_back("game.gtimg.cn:22:127.0.0.1:" + std::to_string(Site().HttpsPort()));
        routing.connectTo.push_back("evil.example.com:80:127.0.0.1:" + std::to_string(Site().HttpPort()));
        // Hosts of the game's domain that cannot be reached: nothing listens, or no such name.
        routing.connectTo.push_back("closed.qq.com:443:127.0.0.1:1");
        routing.connectTo.push_back("gone.qq.com:443:no-such-host.invalid:443");
        routing.timeoutCap = timeoutCap;
        return routing;
    }
};

// Each hostile answer fails its own file with a reason the failure list shows, within its
// time and without memory growing with what the server sends; the file that follows is
// written, the earlier files stay as they were, and nothing else appears anywhere.
TEST_F(HostileEngineTest, EachFailsWithItsReasonAndTheRunGoesOn)
{
    for (const HostileCase& c : HostileCases()) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        platform::SetRunDirectory(dir.Path());
        const fs::path tree = fs::path(dir.Path()) / "王者荣耀";
        // Named as the address is: the size cap goes by the kind of file.
        const fs::path target = tree / "Pictures" / ("target" + fs::path(c.url).extension().string());
        fs::create_directories(tree / "Pictures");
        test::WriteFile(target, EarlierPicture);
        test::WriteFile(tree / "Pictures/other.jpg", EarlierPicture);
        const std::set<std::string> before = Everything(dir.Path());
        http::SetTestRouting(RoutingFor(c.timeoutCap));
        const std::size_t askedBefore = AskedFor(c.counted);

        test::RestartPeak();
        const std::uint64_t residentKb = test::ResidentKb();
        const auto start = std::chrono::steady_clock::now();
        std::vector<TransferFailure> failures;
        {
            ParallelTransfers engine;
            switch (c.ask) {
            case Ask::Download:
                engine.DownloadFile(c.url, target);
                break;
            case Ask::ProbeAndDownload:
                EXPECT_FALSE(engine.ProbeAndDownload(c.url, target));
                break;
            case Ask::FetchText:
                engine.FetchText(c.url);
                break;
            }
            engine.DownloadFile("http://game.gtimg.cn/good.jpg", tree / "Pictures/next.jpg");
            engine.Finish();
            failures = engine.Failures();
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double peakMb = static_cast<double>(test::PeakResidentKb() - residentKb) / 1024;
        std::printf("hostile | %-20s | peak +%6.1f MB | %5.2f s | %s\n", c.name, peakMb, seconds,
                    failures.empty() ? "" : failures.front().reason.c_str());

        ASSERT_EQ(failures.size(), 1U) << failures.back().url << ": " << failures.back().reason;
        EXPECT_EQ(failures[0].url, c.url);
        EXPECT_EQ(failures[0].path, c.ask == Ask::FetchText ? fs::path() : target);
        EXPECT_EQ(failures[0].reason.rfind(c.reason, 0), 0U) << failures[0].reason;
        EXPECT_LT(seconds, std::chrono::duration<double>(c.endsWithin).count() * test::SlowerBy);
        if (test::PeakIsMeaningful) {
            EXPECT_LT(peakMb, 100.0);
        }
        EXPECT_LE(AskedFor(c.counted) - askedBefore, c.askedAtMost);
        EXPECT_EQ(test::ReadFile(target), EarlierPicture);
        EXPECT_EQ(test::ReadFile(tree / "Pictures/other.jpg"), EarlierPicture);
        EXPECT_EQ(test::ReadFile(tree / "Pictures/next.jpg"), GoodPicture);
        std::set<std::string> expected = before;
        expected.insert("王者荣耀/Pictures/next.jpg");
        EXPECT_EQ(Everything(dir.Path()), expected);
    }
}

// A file kept from an earlier run is asked for with its conditions at its own address;
// when that address now redirects, the hop goes without them, and its answer replaces the
// file.
TEST_F(HostileEngineTest, RedirectHopsAreFollowedWithoutConditions)
{
    const std::string moved = std::string("\xFF\xD8\xFF\xE0\0\x10JFIF", 10) + " the moved picture";
    // The server keeps its routes after the test: what they use is theirs.
    struct Seen {
        std::atomic<bool> redirecting{false};
        std::mutex mutex;
        std::vector<std::string> conditions;  // "path: If-None-Match" of every request

        void Note(const httplib::Request& request)
        {
            std::lock_guard lock(mutex);
            conditions.push_back(request.path + ": " + request.get_header_value("If-None-Match"));
        }
    };
    auto seen = std::make_shared<Seen>();
    Site().Get("/moved/a.jpg", [seen](const httplib::Request& request, httplib::Response& response) {
        seen->Note(request);
        if (seen->redirecting) {
            response.set_redirect("https://pvp.qq.com/moved/b.jpg");
            return;
        }
        response.set_header("ETag", "\"v1\"");
        response.set_content(GoodPicture, "image/jpeg");
    });
    Site().Get("/moved/b.jpg", [seen, moved](const httplib::Request& request, httplib::Response& response) {
        seen->Note(request);
        response.set_header("ETag", "\"v1\"");
        if (request.get_header_value("If-None-Match") == "\"v1\"") {
            response.status = 304;
            return;
        }
        response.set_content(moved, "image/jpeg");
    });
    test::TempDir dir;
    platform::SetRunDirectory(dir.Path());
    const fs::path tree = fs::path(dir.Path()) / "王者荣耀";
    fs::create_directories(tree);
    http::SetTestRouting(Site().Routing());

    for (const bool redirect : {false, true}) {
        seen->redirecting = redirect;
        ParallelTransfers engine;
        engine.DownloadFile("https://game.gtimg.cn/moved/a.jpg", tree / "a.jpg");
        engine.Finish();
        EXPECT_TRUE(engine.Failures().empty());
        EXPECT_EQ(engine.Counts().notModified, 0U);
    }
    EXPECT_EQ(test::ReadFile(tree / "a.jpg"), moved);
    std::lock_guard lock(seen->mutex);
    EXPECT_EQ(seen->conditions, (std::vector<std::string>{"/moved/a.jpg: ", "/moved/a.jpg: \"v1\"", "/moved/b.jpg: "}));
}

}  // namespace
}  // namespace qm::transfer
