#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "http/routing.h"
#include "platform/files.h"
#include "platform/run_directory.h"
#include "tests/support/local_server.h"
#include "tests/support/temp_dir.h"
#include "tests/transfer/peak_memory.h"
#include "transfer/parallel_transfers.h"

namespace qm::transfer {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::size_t MB = 1024 * 1024;
const std::string EarlierPicture = std::string("\xFF\xD8\xFF\xE0\0\x10JFIF", 10) + " the earlier picture";

// The bodies the server sends, made as they go. A picture's bytes begin as a JPEG does and
// hold zero bytes, as real ones do.
struct Body {
    std::size_t size;
    char (*byteAt)(std::size_t offset);
};

char PictureByte(std::size_t i)
{
    static const char magic[] = "\xFF\xD8\xFF\xE0";
    return i < 4 ? magic[i] : static_cast<char>((i * 2654435761U) >> 13);
}

// 1 MB of a web page, where a picture was asked for.
char PageByte(std::size_t i)
{
    static const std::string head = "<!DOCTYPE html><html><body>";
    return i < head.size() ? head[i] : 'p';
}

// "404" well after the bytes kept in memory, with no zero byte before it.
char LateMissingByte(std::size_t i)
{
    return i >= 100'000 && i < 100'003 ? "404"[i - 100'000] : 'A';
}

// A page of 1 MB that names itself.
std::string PageText(const std::string& number)
{
    std::string page = "<html>page " + number + " ";
    page.resize(MB, 'p');
    return page;
}

void Fill(const Body& body, std::size_t offset, std::string& chunk, std::size_t most)
{
    chunk.resize(std::min(most, body.size - offset));
    for (std::size_t i = 0; i < chunk.size(); ++i) {
        chunk[i] = body.byteAt(offset + i);
    }
}

void Serve(test::LocalServer& server, const std::string& path, Body body, bool withLength)
{
    server.Get(path, [body, withLength](const httplib::Request&, httplib::Response& response) {
        if (withLength) {
            response.set_content_provider(body.size, "image/jpeg",
                                          [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                              std::string chunk;
                                              Fill(body, offset, chunk, std::min<std::size_t>(length, 64 * 1024));
                                              return sink.write(chunk.data(), chunk.size());
                                          });
            return;
        }
        response.set_chunked_content_provider("image/jpeg", [body](std::size_t offset, httplib::DataSink& sink) {
            if (offset >= body.size) {
                sink.done();
                return true;
            }
            std::string chunk;
            Fill(body, offset, chunk, 64 * 1024);
            return sink.write(chunk.data(), chunk.size());
        });
    });
}

test::LocalServer& Site()
{
    static test::LocalServer* site = [] {
        auto* server = new test::LocalServer();
        Serve(*server, "/big/picture.jpg", {20 * MB, PictureByte}, true);
        Serve(*server, "/big/unannounced.jpg", {20 * MB, PictureByte}, false);
        Serve(*server, "/big/voice.mp3", {10 * MB, PictureByte}, true);
        Serve(*server, "/big/page.jpg", {MB, PageByte}, true);
        Serve(*server, "/big/late-404.jpg", {200'000, LateMissingByte}, true);
        server->Get("/pages/(\\d+)\\.shtml", [](const httplib::Request& request, httplib::Response& response) {
            const std::string name = request.path.substr(std::string("/pages/").size());
            const std::string head = PageText(name.substr(0, name.find('.'))).substr(0, 64);
            // Made as it is sent, as the pictures are: the test's own server holds little.
            response.set_content_provider(MB, "text/html",
                                          [head](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                              std::string chunk(std::min<std::size_t>(length, 64 * 1024), 'p');
                                              if (offset < head.size()) {
                                                  chunk.replace(0, head.size() - offset, head.substr(offset));
                                              }
                                              return sink.write(chunk.data(), chunk.size());
                                          });
        });
        return server;
    }();
    return *site;
}

// Whether the file holds exactly the body, read a piece at a time.
bool Holds(const fs::path& file, const Body& body)
{
    std::ifstream in(file, std::ios::binary);
    std::string expected(MB, '\0');
    std::string read(MB, '\0');
    std::size_t offset = 0;
    while (in.read(read.data(), static_cast<std::streamsize>(read.size())) || in.gcount() > 0) {
        read.resize(static_cast<std::size_t>(in.gcount()));
        Fill(body, offset, expected, read.size());
        if (read != expected) {
            return false;
        }
        offset += read.size();
    }
    return offset == body.size;
}

enum class Ask { Download, ProbeAndDownload, Early };
enum class Outcome { Written, Missing, Failed };

struct StreamCase {
    const char* name;
    Ask ask;
    const char* path;
    Body body;
    Outcome outcome;
    const char* reason = "";
};

class EngineStreamingTest : public ::testing::Test {
protected:
    void TearDown() override { http::SetTestRouting({}); }
};

// A download longer than what is kept in memory goes to disk as it arrives: the file is
// whole, stamped like any other and put in place at once, and memory does not grow with
// it. The checks that read a body's beginning still see it: a web page is refused, a
// "404" beyond the first bytes still ends the series.
TEST_F(EngineStreamingTest, LongBodiesGoToDiskAndKeepTheirChecks)
{
    const std::vector<StreamCase> cases{
        {"Download", Ask::Download, "/big/picture.jpg", {20 * MB, PictureByte}, Outcome::Written},
        {"Probed", Ask::ProbeAndDownload, "/big/picture.jpg", {20 * MB, PictureByte}, Outcome::Written},
        {"Early", Ask::Early, "/big/picture.jpg", {20 * MB, PictureByte}, Outcome::Written},
        {"NoLength", Ask::Download, "/big/unannounced.jpg", {20 * MB, PictureByte}, Outcome::Written},
        {"Voice", Ask::Download, "/big/voice.mp3", {10 * MB, PictureByte}, Outcome::Written},
        {"WebPage", Ask::ProbeAndDownload, "/big/page.jpg", {MB, PageByte}, Outcome::Failed, "收到的是网页，不是文件"},
        {"Late404", Ask::ProbeAndDownload, "/big/late-404.jpg", {200'000, LateMissingByte}, Outcome::Missing},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        platform::SetRunDirectory(dir.Path());
        const fs::path tree = fs::path(dir.Path()) / "王者荣耀";
        const fs::path file = tree / (std::string("target") + fs::path(c.path).extension().string());
        fs::create_directories(tree);
        test::WriteFile(file, EarlierPicture);
        http::TestRouting routing = Site().Routing();
        routing.timeoutCap = 3000ms;
        http::SetTestRouting(routing);
        const std::string url = std::string("https://game.gtimg.cn") + c.path;

        test::RestartPeak();
        const std::uint64_t residentKb = test::ResidentKb();
        std::vector<TransferFailure> failures;
        {
            ParallelTransfers engine;
            switch (c.ask) {
            case Ask::Download:
                engine.DownloadFile(url, file);
                break;
            case Ask::Early:
                engine.Prefetch({{url, file}});
                [[fallthrough]];
            case Ask::ProbeAndDownload:
                EXPECT_EQ(engine.ProbeAndDownload(url, file), c.outcome == Outcome::Missing);
                break;
            }
            engine.Finish();
            failures = engine.Failures();
        }
        const double peakMb = static_cast<double>(test::PeakResidentKb() - residentKb) / 1024;
        std::printf("streamed | %-8s | %5.1f MB body | peak +%5.1f MB\n", c.name, static_cast<double>(c.body.size) / MB,
                    peakMb);

        if (test::PeakIsMeaningful) {
            EXPECT_LT(peakMb, 16.0);
        }
        EXPECT_EQ(Holds(file, c.body), c.outcome == Outcome::Written);
        if (c.outcome != Outcome::Written) {
            EXPECT_EQ(test::ReadFile(file), EarlierPicture);
        }
        ASSERT_EQ(failures.size(), c.outcome == Outcome::Failed ? 1U : 0U);
        if (c.outcome == Outcome::Failed) {
            EXPECT_EQ(failures[0].reason, c.reason);
        }
        if (c.outcome == Outcome::Written) {
            const std::optional<platform::FileStamp> stamp = platform::ReadFileStamp(file);
            ASSERT_TRUE(stamp.has_value());
            EXPECT_EQ(stamp->origin.rfind(url + "\n", 0), 0U);
        }
        // No temporary is left behind.
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(tree)) {
            names.insert(entry.path().filename().string());
        }
        EXPECT_EQ(names, std::set<std::string>{file.filename().string()});
    }
}

// Pages asked for early take memory only while the engine holds less than its share for
// later; those that do not fit are dropped and fetched again when a step asks, and every
// step still gets its whole page.
TEST_F(EngineStreamingTest, EarlyPagesBeyondTheBudgetAreAskedForAgain)
{
    // Four times the share for later, in pages of 1 MB, asked for early: held whole they
    // would take far more than the engine's whole budget.
    constexpr int Pages = static_cast<int>(4 * HeldForLaterBytes / MiB);
    auto pathOf = [](int n) { return "/pages/" + std::to_string(n) + ".shtml"; };
    http::TestRouting routing = Site().Routing();
    routing.timeoutCap = 3000ms;
    http::SetTestRouting(routing);
    const auto before = Site().RequestLog().size();

    test::RestartPeak();
    const std::uint64_t residentKb = test::ResidentKb();
    {
        ParallelTransfers engine;
        std::vector<Text> urls;
        for (int n = 0; n < Pages; ++n) {
            urls.push_back("https://pvp.qq.com" + pathOf(n));
        }
        engine.PrefetchText(urls);
        for (int n = 0; n < Pages; ++n) {
            const FetchedText page = engine.FetchText(urls[n]);
            EXPECT_TRUE(page.answered && page.text == PageText(std::to_string(n))) << n;
        }
        engine.Finish();
        EXPECT_TRUE(engine.Failures().empty());
    }
    const double peakMb = static_cast<double>(test::PeakResidentKb() - residentKb) / 1024;
    const std::size_t asked = Site().RequestLog().size() - before;
    std::printf("early pages | %d of 1 MB | %zu requests | peak +%5.1f MB\n", Pages, asked, peakMb);
    EXPECT_GT(asked, static_cast<std::size_t>(Pages)) << "every early page fitted";
    EXPECT_LE(asked, static_cast<std::size_t>(2 * Pages));
    // The engine's budget bounds it. Beside it, the server in this process holds the pages
    // it is sending, and the allocator keeps some freed page-sized blocks: the bound stays
    // well below the four shares that holding every page would take.
    if (test::PeakIsMeaningful) {
        EXPECT_LT(peakMb, static_cast<double>(MemoryBudgetBytes / MiB) + 64.0);
    }
}

}  // namespace
}  // namespace qm::transfer
