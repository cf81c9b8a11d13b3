#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <map>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <regex>
#include <stop_token>
#include <string>
#include <vector>

#include "http/routing.h"
#include "tests/download/download_fixture.h"
#include "tests/support/fault_plan.h"
#include "tests/support/test_runs.h"
#include "transfer/parallel_transfers.h"

namespace qm::test {
namespace {

// Every time-out and back-off of the run is cut to this. A stalled attempt still costs a
// second or two: the low-speed check counts whole seconds.
constexpr std::chrono::milliseconds TimeoutCap{300};
// A run that takes longer than this is taken for one that would never end. The slowest
// fault here, a file that stalls at every attempt, takes about ten: a few attempts that
// each run out at about two seconds, and capped waits between them.
constexpr std::chrono::seconds RunLimit{15};

// The fixture site, with a fault plan it consults for every request.
struct FaultSite {
    LocalServer server;
    FaultPlan plan;
};

FaultSite& Site()
{
    static FaultSite* site = [] {
        auto* s = new FaultSite();
        ServeHeroSite(s->server);
        s->plan.Install(s->server);
        return s;
    }();
    return *site;
}

// A path as a pattern that selects only itself.
std::string Exact(const std::string& path)
{
    return std::regex_replace(path, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

// What one whole bulk run (all nine boxes, item and inscription icons) left behind.
struct BulkRun {
    bool ended = false;
    std::map<std::string, std::string> files;  // path below the root -> "size hash"
    std::vector<std::string> folders;
    std::size_t serverRequests = 0;  // as the server saw them: refused connections never arrive
    std::size_t engineRequests = 0;  // as the engine sent them, retries included
    std::size_t faultsInjected = 0;
    std::size_t completionNotices = 0;
    std::vector<std::string> disabledControls;
    double seconds = 0;
};

struct FaultCase {
    const char* name;
    std::vector<FaultRule> rules{};
    const char* refusedHost = nullptr;  // every connection to this host is refused
    // The files the fault can reach (a pattern over paths below the root): they may be
    // missing, never wrong. Without one the fault is transient and the tree must be a
    // clean run's, folders included.
    const char* mayLose = nullptr;
    // Where the right number is known: how often the selected paths may be asked for.
    std::optional<std::size_t> askedAtMost{};
};

bool IsPicture(const std::string& path)
{
    return path.ends_with(".jpg") || path.ends_with(".png") || path.ends_with(".mp3");
}

bool LooksLikeHtml(const std::string& bytes)
{
    std::string head = bytes.substr(0, 512);
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
    const std::size_t first = head.find_first_not_of(" \t\r\n");
    return first != std::string::npos && head[first] == '<'
           && (head.find("<html") != std::string::npos || head.find("<!doctype") != std::string::npos);
}

// The story step writes a story it could not read as an empty text (never over an earlier
// file); where the fault took the page, that is how the story goes missing.
bool IsLostStory(const std::string& path, const std::string& bytes)
{
    return bytes.empty() && path.starts_with("HeroStory/");
}

std::size_t SizeOf(const std::string& entry)
{
    return std::stoul(entry.substr(0, entry.find(' ')));
}

// What is wrong with a file of a run that differs from a clean run's.
std::string Problem(const std::string& path, const std::string& bytes, const std::string* clean)
{
    if (bytes.empty()) {
        return "empty";
    }
    if (IsPicture(path) && LooksLikeHtml(bytes)) {
        return "an HTML page under a picture's name";
    }
    if (clean == nullptr) {
        return "not in a clean run's tree";
    }
    const std::size_t expected = SizeOf(*clean);
    if (bytes.size() < expected) {
        return "truncated: " + std::to_string(bytes.size()) + " of " + std::to_string(expected) + " bytes";
    }
    return "other bytes than a clean run's (" + std::to_string(bytes.size()) + " against " + std::to_string(expected)
           + ")";
}

std::string Lines(const std::vector<std::string>& lines)
{
    std::string joined;
    for (const auto& line : lines) {
        joined += "\n  " + line;
    }
    return joined;
}

// What arrived for one plain HTTP request: the head, the body after it, and whether the
// server closed the connection before `quiet` passed without a byte.
struct WireAnswer {
    std::string head;
    std::string body;
    bool closed = false;
};

WireAnswer Ask(int port, const std::string& host, const std::string& path, std::chrono::milliseconds quiet)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    WireAnswer answer;
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ADD_FAILURE() << "cannot connect to the local server";
        return answer;
    }
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
    (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string bytes;
    char buffer[65536];
    pollfd waiting{fd, POLLIN, 0};
    while (::poll(&waiting, 1, static_cast<int>(quiet.count())) > 0) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            answer.closed = true;
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    const std::size_t end = bytes.find("\r\n\r\n");
    answer.head = bytes.substr(0, end);
    answer.body = end == std::string::npos ? std::string() : bytes.substr(end + 4);
    return answer;
}

bool Has(const std::string& head, const std::string& piece)
{
    return head.find(piece) != std::string::npos;
}

struct WireCase {
    const char* name;
    FaultRule rule;
    const char* host;  // named in the request
    std::function<void(const WireAnswer& faulty)> check;
};

// Each kind of fault reaches the wire as it claims, only for what its rule selects, and
// the server answers normally once the rule's turns are used up (a stall still holding
// one of its threads).
TEST(FaultPlanTest, EachFaultArrivesAsDescribedAndTheServerRecovers)
{
    const std::string path = "/card/903.png";
    const std::string real = PictureBytes(path);
    const std::string length = "Content-Length: " + std::to_string(real.size());
    const WireCase cases[] = {
        {"cut",
         {.kind = FaultKind::Cut, .pattern = Exact(path), .times = 1},
         "game.gtimg.cn",
         [&](const WireAnswer& a) {
             EXPECT_TRUE(Has(a.head, "HTTP/1.1 200") && Has(a.head, length)) << a.head;
             EXPECT_EQ(a.body, real.substr(0, real.size() / 2));
             EXPECT_TRUE(a.closed);
         }},
        {"stall",
         {.kind = FaultKind::Stall, .pattern = Exact(path), .times = 1},
         "game.gtimg.cn",
         [](const WireAnswer& a) { EXPECT_TRUE(a.head.empty() && !a.closed) << a.head; }},
        {"stall mid-body",
         {.kind = FaultKind::StallMidBody, .pattern = Exact(path), .times = 1},
         "game.gtimg.cn",
         [&](const WireAnswer& a) {
             EXPECT_TRUE(Has(a.head, length)) << a.head;
             EXPECT_EQ(a.body, real.substr(0, 1));
             EXPECT_FALSE(a.closed);
         }},
        {"status",
         {.kind = FaultKind::Status, .pattern = Exact(path), .times = 1, .status = 429, .retryAfter = "7"},
         "game.gtimg.cn",
         [](const WireAnswer& a) {
             EXPECT_TRUE(Has(a.head, "HTTP/1.1 429") && Has(a.head, "Retry-After: 7")) << a.head;
         }},
        {"html",
         {.kind = FaultKind::HtmlPage, .pattern = Exact(path), .times = 1},
         "game.gtimg.cn",
         [](const WireAnswer& a) {
             EXPECT_TRUE(Has(a.head, "HTTP/1.1 200") && Has(a.head, "Content-Type: text/html")) << a.head;
             EXPECT_TRUE(LooksLikeHtml(a.body)) << a.body;
         }},
        {"oversized",
         {.kind = FaultKind::Oversized, .pattern = Exact(path), .times = 1, .oversizeTo = 3'000'000},
         "game.gtimg.cn",
         [&](const WireAnswer& a) {
             EXPECT_TRUE(Has(a.head, "Content-Length: 3000000")) << a.head;
             EXPECT_EQ(a.body.size(), 3'000'000U);
             EXPECT_EQ(a.body.substr(0, real.size()), real);
         }},
        {"other host",
         {.kind = FaultKind::Cut, .pattern = Exact(path), .host = "game.gtimg.cn", .keep = 0},
         "pvp.qq.com",
         [&](const WireAnswer& a) { EXPECT_EQ(a.body, real); }},
    };
    FaultSite& site = Site();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        site.plan.Add(c.rule);
        c.check(Ask(site.server.HttpPort(), c.host, path, std::chrono::milliseconds(500)));
        const WireAnswer next = Ask(site.server.HttpPort(), c.host, path, std::chrono::milliseconds(2000));
        EXPECT_TRUE(Has(next.head, "HTTP/1.1 200") && next.body == real) << next.head;
        site.plan.Clear();
    }
}

class FaultRunTest : public DownloadTest, public ::testing::WithParamInterface<FaultCase> {
protected:
    LocalServer& Server() override { return Site().server; }

    void SetUp() override
    {
        // The catalogues load before the fault, as start-up would have.
        Site().plan.Clear();
        DownloadTest::SetUp();
    }

    void TearDown() override
    {
        Site().plan.Clear();
        DownloadTest::TearDown();
    }

    http::TestRouting CappedRouting() const
    {
        http::TestRouting routing = Site().server.Routing();
        routing.timeoutCap = TimeoutCap;
        return routing;
    }

    // One whole bulk run through the transfer engine in a fresh run directory.
    BulkRun RunEverything(const http::TestRouting& routing)
    {
        FreshRunDirectory();
        http::SetTestRouting(routing);
        WindowRecorder recorder;
        TickAll(recorder);
        std::stop_source stop;
        transfer::ParallelTransfers engine(stop.get_token());
        BulkRun result;
        const std::size_t before = Server().RequestCount();
        const auto start = std::chrono::steady_clock::now();
        auto run = std::async(std::launch::async, [&] {
            test::DownloadHeroData(recorder, catalogues, engine, stop.get_token());
            test::DownloadItemIcons(recorder, catalogues, engine, stop.get_token());
            test::DownloadMingIcons(recorder, catalogues, engine, stop.get_token());
        });
        result.ended = run.wait_for(RunLimit) == std::future_status::ready;
        if (!result.ended) {
            stop.request_stop();
            run.wait();
        }
        result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        result.serverRequests = Server().RequestCount() - before;
        result.engineRequests = engine.Counts().requests;
        result.faultsInjected = Site().plan.Hits();

        for (const auto& line : TreeManifest(Root())) {
            if (line.ends_with("/")) {
                result.folders.push_back(line);
                continue;
            }
            const std::size_t hash = line.rfind(' ');
            const std::size_t size = line.rfind(' ', hash - 1);
            result.files.emplace(line.substr(0, size), line.substr(size + 1));
        }
        for (const auto& notice : recorder.Notices()) {
            result.completionNotices += notice.icon == present::NoticeIcon::Done ? 1 : 0;
        }
        using present::Control;
        const std::array<std::pair<Control, const char*>, 3> buttons{
            {{Control::按钮_Hero, "按钮_Hero"}, {Control::按钮_Item, "按钮_Item"}, {Control::按钮_Ming, "按钮_Ming"}}};
        for (const auto& [control, name] : buttons) {
            if (!recorder.IsEnabled(control)) {
                result.disabledControls.push_back(name);
            }
        }
        return result;
    }

    // The reference every faulty run is held against, made once per process.
    const BulkRun& CleanRun()
    {
        static std::optional<BulkRun> clean;
        if (!clean) {
            clean = RunEverything(CappedRouting());
        }
        return *clean;
    }

    void ExpectRunEnded(const BulkRun& run)
    {
        EXPECT_TRUE(run.ended) << "still running after " << RunLimit.count() << " s";
        EXPECT_TRUE(run.disabledControls.empty()) << "left disabled:" << Lines(run.disabledControls);
        EXPECT_EQ(run.completionNotices, 3U) << "each of the three downloads ends with its notice";
    }

    // Files of the run that are empty or an HTML page under a picture's name.
    std::vector<std::string> BrokenFiles(const BulkRun& run) const
    {
        std::vector<std::string> broken;
        for (const auto& [path, entry] : run.files) {
            const std::string bytes = ReadFile(Root() + "/" + path);
            if (bytes.empty() || (IsPicture(path) && LooksLikeHtml(bytes))) {
                broken.push_back(path + ": " + Problem(path, bytes, &entry));
            }
        }
        return broken;
    }
};

using CleanRunTest = FaultRunTest;

// A run without a fault: the reference itself keeps nothing broken.
TEST_F(CleanRunTest, EndsAndKeepsNoBrokenFile)
{
    const BulkRun clean = RunEverything(CappedRouting());
    ExpectRunEnded(clean);
    const auto broken = BrokenFiles(clean);
    EXPECT_TRUE(broken.empty()) << "broken files:" << Lines(broken);
    std::printf("fault cost | %-22s | server requests %4zu | engine requests %4zu | %.2f s\n", "none",
                clean.serverRequests, clean.engineRequests, clean.seconds);
}

TEST_P(FaultRunTest, RunEndsAndNoFileIsWrong)
{
    const FaultCase& c = GetParam();
    const BulkRun& clean = CleanRun();
    ASSERT_TRUE(clean.ended);

    for (const FaultRule& rule : c.rules) {
        Site().plan.Add(rule);
    }
    http::TestRouting routing = CappedRouting();
    if (c.refusedHost != nullptr) {
        routing = RefuseHost(routing, c.refusedHost);
    }
    const BulkRun run = RunEverything(routing);

    const long extra = static_cast<long>(run.serverRequests) - static_cast<long>(clean.serverRequests);
    const long extraSent = static_cast<long>(run.engineRequests) - static_cast<long>(clean.engineRequests);
    std::size_t missing = 0;
    for (const auto& [path, entry] : clean.files) {
        missing += run.files.count(path) == 0 ? 1 : 0;
    }
    std::printf(
        "fault cost | %-22s | faults %3zu | server requests %4zu (%+ld) | engine requests %4zu (%+ld) | "
        "files missing %2zu of %zu | %.2f s\n",
        c.name, run.faultsInjected, run.serverRequests, extra, run.engineRequests, extraSent, missing,
        clean.files.size(), run.seconds);
    RecordProperty("faults_injected", static_cast<int>(run.faultsInjected));
    RecordProperty("extra_server_requests", static_cast<int>(extra));
    RecordProperty("extra_engine_requests", static_cast<int>(extraSent));
    RecordProperty("milliseconds", static_cast<int>(run.seconds * 1000));

    ExpectRunEnded(run);
    EXPECT_GT(run.faultsInjected + (c.refusedHost != nullptr ? 1 : 0), 0U) << "the fault never happened";

    // Every file that differs from a clean run's is wrong, unless it is how a file the
    // fault reached goes missing.
    const std::optional<std::regex> mayLose =
        c.mayLose != nullptr ? std::optional<std::regex>(std::regex(c.mayLose)) : std::nullopt;
    auto reachable = [&](const std::string& path) { return mayLose && std::regex_search(path, *mayLose); };
    std::vector<std::string> wrong;
    for (const auto& [path, entry] : run.files) {
        const auto reference = clean.files.find(path);
        if (reference != clean.files.end() && reference->second == entry) {
            continue;
        }
        const std::string bytes = ReadFile(Root() + "/" + path);
        if (!(reachable(path) && IsLostStory(path, bytes))) {
            const std::string* cleanEntry = reference != clean.files.end() ? &reference->second : nullptr;
            wrong.push_back(path + ": " + Problem(path, bytes, cleanEntry));
        }
    }
    for (const auto& [path, entry] : clean.files) {
        if (run.files.count(path) == 0 && !reachable(path)) {
            wrong.push_back(path + ": missing");
        }
    }
    if (!mayLose) {
        for (const auto& folder : clean.folders) {
            if (std::find(run.folders.begin(), run.folders.end(), folder) == run.folders.end()) {
                wrong.push_back(folder + ": missing");
            }
        }
    }
    EXPECT_TRUE(wrong.empty()) << "against a clean run:" << Lines(wrong);
    if (c.askedAtMost) {
        EXPECT_LE(run.faultsInjected, *c.askedAtMost) << "requests for what the fault answered";
    }
}

std::vector<FaultCase> FaultCases()
{
    using K = FaultKind;
    const std::string page = "/web201605/herodetail/";
    const std::string voices = "/zlkdatasys/yuzhouzhan/herovoice/";
    const std::string cards = "/zlkdatasys/data_zlk_lb.json";
    const std::string heroes = "/images/yxzj/img201606/heroimg/";
    const std::string icons = "/images/yxzj/img201606/";
    return {
        // Transient: the first attempts fail and the engine's retries must make up for them.
        {"CutMidBody",
         {{.kind = K::Cut, .pattern = Exact("/voice/901/2.mp3"), .times = 2},
          {.kind = K::Cut, .pattern = Exact(heroes + "901/901-bigskin-2.jpg"), .times = 2}}},
        {"StallBeforeAnswer",
         {{.kind = K::Stall, .pattern = Exact(icons + "itemimg/1102.jpg"), .times = 1},
          {.kind = K::Stall, .pattern = Exact(page + "902.shtml"), .times = 1}}},
        {"StallMidBody",
         {{.kind = K::StallMidBody, .pattern = Exact(heroes + "902/90210.png"), .times = 1},
          {.kind = K::StallMidBody, .pattern = Exact(voices + "902.json"), .times = 1}}},
        {"Status500", {{.kind = K::Status, .pattern = Exact(voices + "901.json"), .times = 2, .status = 500}}},
        {"Status502",
         {{.kind = K::Status, .pattern = Exact(cards), .times = 1, .status = 502},
          {.kind = K::Status, .pattern = Exact(heroes + "901/90130.png"), .times = 1, .status = 502}}},
        // The first three answers of the picture host, whichever they are.
        {"Status503", {{.kind = K::Status, .host = "game.gtimg.cn", .times = 3, .status = 503}}},
        // An hour's Retry-After is capped like any other wait.
        {"Status503RetryAfter",
         {{.kind = K::Status,
           .pattern = Exact(icons) + "mingwen/.*",
           .times = 2,
           .status = 503,
           .retryAfter = "3600"}}},
        {"Status429", {{.kind = K::Status, .pattern = Exact(heroes + "902/902.jpg"), .times = 2, .status = 429}}},
        {"Status429RetryAfter",
         {{.kind = K::Status, .host = "game.gtimg.cn", .times = 3, .status = 429, .retryAfter = "1"}}},
        {"TruncatedJson",
         {{.kind = K::Cut, .pattern = Exact(voices + "901.json"), .times = 1, .keep = 0.9},
          {.kind = K::Cut, .pattern = Exact(cards), .times = 1, .keep = 0.9}}},
        // Cut inside the history block: a page kept from a cut answer would lose it later.
        {"TruncatedPage", {{.kind = K::Cut, .pattern = Exact(page + "901.shtml"), .times = 2, .keep = 0.9}}},
        // A large page under the page cap is read whole like a small answer, once; the
        // padding changes nothing it says. (Past the cap it is refused: the hostile suite.)
        {"OversizedPage",
         {{.kind = K::Oversized, .pattern = Exact(page + "901.shtml"), .oversizeTo = 3'500'000}},
         nullptr,
         nullptr,
         1},

        // Lasting: what the fault reaches may be missing, never wrong.
        {"HtmlForPictures",
         {{.kind = K::HtmlPage, .pattern = Exact(heroes + "901/901-bigskin-3.jpg")},
          {.kind = K::HtmlPage, .pattern = Exact("/voice/901/2.mp3")},
          {.kind = K::HtmlPage, .pattern = Exact(heroes + "902/902.jpg")}},
         nullptr,
         R"(^SkinBig/岩石_3\.jpg$|^HeroAudio/岩石/岩石/说"好"\.mp3$|^HeroHead/淺嘰\.jpg$)"},
        // A missing file is asked for once.
        {"NotFoundIsFinal",
         {{.kind = K::Status, .pattern = Exact(icons + "mingwen/2102.png"), .status = 404}},
         nullptr,
         R"(^MingHead/蓝＼海\.png$)",
         1},
        {"StallEveryTime",
         {{.kind = K::Stall, .pattern = Exact(icons + "itemimg/1101.jpg")}},
         nullptr,
         R"(^ItemHead/铁剑\.jpg$)"},
        {"Status503EveryTime",
         {{.kind = K::Status,
           .pattern = Exact(heroes + "902/902-smallskin-2.jpg"),
           .status = 503,
           .retryAfter = "3600"}},
         nullptr,
         R"(^SkinHead/淺嘰_2\.jpg$)"},
        // Both host names reach the same ports; the Host header tells the picture host apart.
        {"PictureHostResets", {{.kind = K::Cut, .host = "game.gtimg.cn", .keep = 0}}, nullptr, R"(\.(jpg|png|mp3)$)"},
        // Pages, voice lists and the card list are lost; so is everything named by them.
        {"SiteHostRefused", {}, "pvp.qq.com", R"(^(HeroAudio|HeroCard|HeroHistory|HeroStory)/)"},
    };
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultRunTest, ::testing::ValuesIn(FaultCases()),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace qm::test
