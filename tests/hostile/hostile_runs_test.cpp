#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "platform/run_lock.h"
#include "tests/download/hero_site.h"
#include "tests/fault/child_process.h"
#include "tests/support/endless_body.h"
#include "tests/support/temp_dir.h"
#include "tests/transfer/peak_memory.h"
#include "text/codepage.h"

// Whole bulk runs of the real program (`quillmere download all`) against the fixture site
// turned hostile in one way at a time, over a tree an earlier run left. Each run must end,
// write nothing outside its tree, leave every earlier file as it was, and say in its
// failure list what went wrong, within a bounded memory.

namespace qm::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Filter = LocalServer::Filter;

// Every wait of the program shrinks to this, so a trickle fails within a second or two.
constexpr const char* TimeoutCapMs = "1000";
// The bound a bulk run keeps under the worst of these servers.
constexpr long PeakLimitKb = 300 * 1024;

const std::string Jpeg = std::string("\xFF\xD8\xFF\xE0", 4);

bool Matches(const httplib::Request& request, const char* pattern)
{
    return std::regex_search(request.path, std::regex(pattern));
}

std::string Replaced(std::string body, const std::string& from, const std::string& to)
{
    const std::size_t at = body.find(from);
    return at == std::string::npos ? body : body.replace(at, from.size(), to);
}

// A filter that answers `path` (over https only when asked) as the site would, changed.
Filter Rewrite(std::string path, std::function<std::string(std::string)> change, bool httpsOnly = false);

// The fixture site with one filter at a time in front of it.
LocalServer& Site()
{
    static LocalServer* site = [] {
        auto* server = new LocalServer();
        ServeHeroSite(*server);
        // Where hostile redirects lead: a picture that must never land in the tree.
        server->Get("/landed/.*", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(Jpeg + " landed elsewhere", "image/jpeg");
        });
        return server;
    }();
    return *site;
}

bool OverHttps(const httplib::Request& request)
{
    return request.local_port == Site().HttpsPort();
}

Filter Rewrite(std::string path, std::function<std::string(std::string)> change, bool httpsOnly)
{
    return [path = std::move(path), change = std::move(change), httpsOnly](
               const httplib::Request& request, httplib::Response& response, const LocalServer::Handler& route) {
        if (!std::regex_search(request.path, std::regex(path)) || (httpsOnly && !OverHttps(request))) {
            return false;
        }
        route(request, response);
        response.body = change(response.body);
        return true;
    };
}

std::string WithByteOrderMark(std::string body)
{
    return "\xEF\xBB\xBF" + body;
}

// The run must make these again: the case's prepare removed them from the earlier tree.
void RemoveVoicesAndCards(const fs::path& run)
{
    fs::remove_all(run / "王者荣耀/HeroAudio");
    fs::remove_all(run / "王者荣耀/HeroCard");
}

const std::string RockVoice = "王者荣耀/HeroAudio/岩石/岩石/出发／前进.mp3";
const std::string OtherVoice = "王者荣耀/HeroAudio/淺嘰/十三面/病变.mp3";
const std::string RockCard = "王者荣耀/HeroCard/岩石.png";

struct HostileCase {
    const char* name;
    std::function<Filter()> filter;
    // Run inside the run folder before the run, after the earlier tree is in place.
    std::function<void(const fs::path& runFolder)> prepare;
    int status;                        // the program's exit status
    std::vector<std::string> reasons;  // each appears in the failure list (stderr)
    std::chrono::seconds endsWithin;
    std::vector<std::string> written{};  // files the run must have made
};

std::vector<HostileCase> Cases()
{
    const std::string port = std::to_string(Site().HttpPort());
    return {
        {"1 huge and endless pictures",
         [] {
             return [](const httplib::Request& request, httplib::Response& response, const LocalServer::Handler&) {
                 if (Matches(request, "-bigskin-[0-9]+\\.jpg$")) {
                     EndlessBody(response, 64 * 1024, 0ms);
                     return true;
                 }
                 if (Matches(request, "-mobileskin-[0-9]+\\.jpg$")) {
                     AnnouncedBody(response, 150 * 1024 * 1024, "image/jpeg");
                     return true;
                 }
                 if (Matches(request, "^/voice/")) {
                     EndlessBody(response, 64 * 1024, 0ms, "audio/mpeg");
                     return true;
                 }
                 return false;
             };
         },
         {},
         1,
         {"SkinBig/", "SkinMobile/", ": 大于 32 MB", ".mp3: 大于 16 MB"},
         60s},
        {"2 oversized hero and card lists",
         [] {
             return [](const httplib::Request& request, httplib::Response& response, const LocalServer::Handler&) {
                 // The catalogue (plain http) stays good: the steps read the list again.
                 if (OverHttps(request) && request.path == "/web201605/js/herolist.json") {
                     EndlessBody(response, 64 * 1024, 0ms, "application/json");
                     return true;
                 }
                 if (request.path == "/zlkdatasys/data_zlk_lb.json") {
                     AnnouncedBody(response, 100 * 1024 * 1024, "application/javascript");
                     return true;
                 }
                 return false;
             };
         },
         {},
         1,
         {"herolist.json: 大于 16 MB", "data_zlk_lb.json: 大于 16 MB"},
         30s},
        {"3 trickling pictures",
         [] {
             return [](const httplib::Request& request, httplib::Response& response, const LocalServer::Handler&) {
                 if (Matches(request, "-smallskin-[0-9]+\\.jpg$|/901/901\\.jpg$")) {
                     EndlessBody(response, 1, 500ms);
                     return true;
                 }
                 return false;
             };
         },
         {},
         1,
         {"SkinHead/", "HeroHead/", ": 太慢"},
         60s},
        {"4 other hosts and ports",
         [port] {
             return [port](const httplib::Request& request, httplib::Response& response, const LocalServer::Handler&) {
                 if (Matches(request, "-bigskin-[0-9]+\\.jpg$")) {
                     response.set_redirect("http://127.0.0.1:" + port + "/landed/big.jpg");
                     return true;
                 }
                 if (OverHttps(request) && Matches(request, "/herovoice/90[12]\\.json$")) {
                     response.set_redirect("http://pvp.qq.com/landed/voices.json");
                     return true;
                 }
                 if (request.path == "/zlkdatasys/data_zlk_lb.json") {
                     response.set_content(
                         "createList({\"yylb_34\":[{\"yxid_a7\":901,\"pfspfm_94\":\"\\/\\/game.gtimg.cn:22\\/card\\/"
                         "901a.png\"},{\"yxid_a7\":903,\"pfspfm_94\":\"http:\\/\\/127.0.0.1:"
                             + port + "\\/landed\\/903.png\"}]})",
                         "application/javascript");
                     return true;
                 }
                 return false;
             };
         },
         {},
         1,
         {"不允许的地址：127.0.0.1:" + port, "不允许从 HTTPS 重定向到 HTTP",
          "不允许的地址：game.gtimg.cn:22"},
         30s},
        {"5 lost hero list",
         [] {
             return [](const httplib::Request& request, httplib::Response& response, const LocalServer::Handler&) {
                 if (!OverHttps(request) && request.path == "/web201605/js/herolist.json") {
                     response.set_redirect("/web201605/js/herolist.json");
                     return true;
                 }
                 return false;
             };
         },
         {},
         3,
         {"英雄列表加载失败：重定向超过 10 次"},
         30s},
        {"5 BOM and 1e999 in a list",
         [] {
             return [](const httplib::Request& request, httplib::Response& response,
                       const LocalServer::Handler& route) {
                 if (request.path != "/web201605/js/item.json") {
                     return false;
                 }
                 route(request, response);
                 response.body = "\xEF\xBB\xBF" + Replaced(response.body, "\"item_type\": 1", "\"item_type\": 1e999");
                 return true;
             };
         },
         {},
         1,
         {"ItemHead/无图.jpg"},
         30s},
        {"6 links below the tree",
         [] { return Filter(); },
         [](const fs::path& run) {
             // Where the links point: a folder of the user's that must stay as it is.
             fs::create_directories(run / "elsewhere");
             WriteFile((run / "elsewhere/.qmtmp-999999-1").string(), "not the program's");
             WriteFile((run / "elsewhere/keep.txt").string(), "mine");
             for (const char* folder : {"王者荣耀/SkinBig", "王者荣耀/HeroAudio/岩石"}) {
                 fs::remove_all(run / folder);
                 fs::create_directory_symlink(run / "elsewhere", run / folder);
             }
         },
         1,
         {"是链接，不是文件夹"},
         30s},
        {"7 awkward names",
         [] {
             return
                 [](const httplib::Request& request, httplib::Response& response, const LocalServer::Handler& route) {
                     if (!OverHttps(request) && request.path == "/web201605/js/herolist.json") {
                         response.set_content(
                             "[{\"ename\": 901, \"cname\": \"岩\\u001b[31m石\\r\\n\", \"title\": \"山中客\"},"
                             "{\"ename\": 902, \"cname\": \"\", \"title\": \"十三面\"},"
                             "{\"ename\": 903, \"cname\": \"\\t\", \"title\": \"旧城门\"}]",
                             "application/json");
                         return true;
                     }
                     if (request.path == "/web201605/herodetail/902.shtml") {
                         route(request, response);
                         // The title's name ends in half a character.
                         response.body = Replaced(response.body, text::Gbk("淺嘰-王者荣耀官网"),
                                                  text::Gbk("淺") + "\x81" + text::Gbk("-王者荣耀官网"));
                         return true;
                     }
                     return false;
                 };
         },
         {},
         1,
         {},
         30s,
         // Control characters become "＿", an empty name the hero's id, and half a
         // character at the end of a title is dropped.
         {"王者荣耀/HeroHead/岩＿[31m石＿＿.jpg", "王者荣耀/HeroHead/902.jpg", "王者荣耀/HeroStory/英雄故事_＿.txt",
          "王者荣耀/HeroStory/英雄故事_902.txt", "王者荣耀/HeroAudio/淺/十三面/病变.mp3"}},
        // The lists the steps read for themselves, each with what a server may put around
        // or inside it: one reader takes them all, and a list it cannot use is a failure
        // with the list's address, never a silent loss.
        {"8 marked hero list",
         [] { return Rewrite("^/web201605/js/herolist\\.json$", WithByteOrderMark, true); },
         RemoveVoicesAndCards,
         1,
         {},
         30s,
         {RockVoice, OtherVoice, RockCard}},
        {"9 marked voice lists",
         [] { return Rewrite("^/zlkdatasys/yuzhouzhan/herovoice/", WithByteOrderMark); },
         RemoveVoicesAndCards,
         1,
         {},
         30s,
         {RockVoice, OtherVoice}},
        {"10 %22 in a hero's name",
         [] {
             return Rewrite(
                 "^/web201605/js/herolist\\.json$", [](std::string body) { return Replaced(body, "淺嘰", "淺%22嘰"); },
                 true);
         },
         RemoveVoicesAndCards,
         1,
         {},
         30s,
         {RockVoice, OtherVoice}},
        {"11 marked card list",
         [] { return Rewrite("^/zlkdatasys/data_zlk_lb\\.json$", WithByteOrderMark); },
         RemoveVoicesAndCards,
         1,
         {},
         30s,
         {RockCard}},
        {"12 card list cut short",
         [] {
             return Rewrite("^/zlkdatasys/data_zlk_lb\\.json$", [](std::string body) { return body.substr(0, 60); });
         },
         RemoveVoicesAndCards,
         1,
         {"data_zlk_lb.json: 第 61 字节起不是 JSON 文本"},
         30s,
         {RockVoice}},
        {"13 card list of another shape",
         [] {
             return Rewrite("^/zlkdatasys/data_zlk_lb\\.json$",
                            [](std::string body) { return Replaced(body, "yylb_34", "cards"); });
         },
         RemoveVoicesAndCards,
         1,
         {"data_zlk_lb.json: 列表里没有卡片"},
         30s,
         {RockVoice}},
        {"14 empty hero list (voice step)",
         [] {
             return Rewrite(
                 "^/web201605/js/herolist\\.json$", [](std::string) { return "[]"; }, true);
         },
         RemoveVoicesAndCards,
         1,
         {"herolist.json: 列表里没有英雄"},
         30s,
         {RockCard}},
        {"15 trickling hero list",
         [] {
             return [](const httplib::Request& request, httplib::Response& response, const LocalServer::Handler&) {
                 if (!OverHttps(request) && request.path == "/web201605/js/herolist.json") {
                     EndlessBody(response, 2, 1000ms, "application/json");
                     return true;
                 }
                 return false;
             };
         },
         {},
         3,
         {"英雄列表加载失败：太慢"},
         15s},
    };
}

// path below the run folder -> "size:bytes" of each file, "link" or "folder".
std::map<std::string, std::string> Snapshot(const fs::path& folder)
{
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const std::string relative = fs::relative(it->path(), folder).string();
        if (it->is_symlink()) {
            entries[relative] = "link";
            it.disable_recursion_pending();
        } else if (it->is_directory()) {
            entries[relative] = "folder";
        } else {
            entries[relative] = ReadFile(it->path().string());
        }
    }
    return entries;
}

bool Below(const std::string& path, const std::string& folder)
{
    return path == folder || path.starts_with(folder + "/");
}

// Well-formed UTF-8 (what a terminal shows), shortest forms not checked.
bool ValidUtf8(const std::string& text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80         ? 1
                                   : (lead >> 5) == 6  ? 2
                                   : (lead >> 4) == 14 ? 3
                                   : (lead >> 3) == 30 ? 4
                                                       : 0;
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

// A name no user could see or tell apart: control characters, or hidden.
bool AwkwardName(const std::string& relative)
{
    for (const fs::path& part : fs::path(relative)) {
        const std::string name = part.string();
        if (name.starts_with('.') || std::any_of(name.begin(), name.end(), [](unsigned char c) { return c < 0x20; })) {
            return true;
        }
    }
    return false;
}

std::string ProgramCommand(const std::string& arguments)
{
    return "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM QUILLMERE_TEST_TIMEOUT_MS=" + std::string(TimeoutCapMs)
           + " QUILLMERE_TEST_ROUTES='" + Site().RoutesVariable() + "' QUILLMERE_TEST_CA='"
           + SharedTestPki().caCertificate + "' " + QM_QUILLMERE_BINARY + " " + arguments;
}

TEST(HostileRuns, EachEndsContainedAndSaysWhy)
{
    // The earlier run's tree every case starts from.
    TempDir earlier;
    {
        ChildProcess program(ProgramCommand("download --quiet --dir " + earlier.Path() + " all"));
        ASSERT_TRUE(WIFEXITED(program.Wait())) << program.Errors();
    }
    const std::map<std::string, std::string> earlierFiles = Snapshot(earlier.Path());
    ASSERT_GT(earlierFiles.size(), 90U);

    std::printf("hostile run | %-31s | files     | peak    | time    | outside | changed | failure list\n", "case");
    for (const HostileCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        TempDir run;
        fs::copy(earlier.Path(), run.Path(), fs::copy_options::recursive);
        if (c.prepare) {
            c.prepare(run.Path());
        }
        const std::map<std::string, std::string> before = Snapshot(run.Path());
        Site().SetFilter(c.filter());

        const auto start = std::chrono::steady_clock::now();
        ChildProcess program(ProgramCommand("download --quiet --dir " + run.Path() + " all"));
        const int status = program.Wait();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        Site().SetFilter({});
        const std::map<std::string, std::string> after = Snapshot(run.Path());

        // Outside the tree: every entry as it was. Inside: every earlier file still there
        // with its bytes (only a link the case made may stand where a folder was).
        std::vector<std::string> outside;
        std::vector<std::string> changed;
        for (const auto& [path, content] : before) {
            const auto now = after.find(path);
            const bool same = now != after.end() && now->second == content;
            if (!same) {
                (Below(path, "王者荣耀") ? changed : outside).push_back(path);
            }
        }
        std::vector<std::string> awkward;
        for (const auto& [path, content] : after) {
            if (!before.contains(path) && !Below(path, "王者荣耀")) {
                outside.push_back(path);
            }
            if (AwkwardName(path) && !Below(path, "elsewhere")) {
                awkward.push_back(path);
            }
        }
        const std::string& errors = program.Errors();
        // The line that shows the case's reason, with the run folder left out.
        std::string shown = errors.substr(0, errors.find('\n'));
        if (!c.reasons.empty()) {
            const std::size_t at = errors.find(c.reasons.front());
            const std::size_t begin = at == std::string::npos ? 0 : errors.rfind('\n', at) + 1;
            shown = errors.substr(begin, errors.find('\n', begin) - begin);
        }
        if (shown.starts_with(run.Path())) {
            shown.erase(0, run.Path().size() + 1);
        }
        // Files in the tree after the run beside those of the clean run it started from.
        const auto files = [](const std::map<std::string, std::string>& tree) {
            return std::count_if(tree.begin(), tree.end(), [](const auto& entry) {
                return Below(entry.first, "王者荣耀") && entry.second != "folder" && entry.second != "link";
            });
        };
        std::printf("hostile run | %-31s | %4ld/%-4ld | %4ld MB | %5.1f s | %7zu | %7zu | %s\n", c.name, files(after),
                    files(earlierFiles), program.PeakKb() / 1024, seconds, outside.size(), changed.size(),
                    shown.c_str());

        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), c.status) << errors;
        EXPECT_LT(seconds, static_cast<double>(c.endsWithin.count()) * SlowerBy);
        EXPECT_TRUE(outside.empty()) << outside.front();
        EXPECT_TRUE(changed.empty()) << changed.front();
        EXPECT_TRUE(awkward.empty()) << awkward.front();
        EXPECT_TRUE(ValidUtf8(errors)) << errors;
        for (const std::string& reason : c.reasons) {
            EXPECT_NE(errors.find(reason), std::string::npos) << reason << " not in:\n" << errors;
        }
        for (const std::string& path : c.written) {
            EXPECT_TRUE(after.contains(path) && !before.contains(path)) << path;
        }
        if (PeakIsMeaningful) {
            EXPECT_LT(program.PeakKb(), PeakLimitKb);
        }
    }
}

// A page that trickles in is asked for once per run and once more after it ran out of
// time, whatever number of steps need it; each of them fails at once with its reason.
TEST(HostileRuns, ATricklingPageIsAskedForAtMostTwice)
{
    std::atomic<int> asked{0};
    Site().SetFilter(
        [&asked](const httplib::Request& request, httplib::Response& response, const LocalServer::Handler&) {
            if (request.path != "/web201605/herodetail/901.shtml") {
                return false;
            }
            ++asked;
            EndlessBody(response, 512, 250ms, "text/html");
            return true;
        });
    TempDir run;
    const auto start = std::chrono::steady_clock::now();
    ChildProcess program(
        ProgramCommand("download --quiet --dir " + run.Path() + " HeroHistory HeroStory HeroAudio HeroCard"));
    const int status = program.Wait();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Site().SetFilter({});
    std::printf("hostile run | trickling page: %d requests, %.1f s\n", asked.load(), seconds);

    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1) << program.Errors();
    EXPECT_LE(asked.load(), 2);
    EXPECT_LT(seconds, 30.0 * SlowerBy);
    const std::string& errors = program.Errors();
    EXPECT_NE(errors.find("https://pvp.qq.com/web201605/herodetail/901.shtml: 太慢"), std::string::npos) << errors;
    // The texts whose page did not come are failed, not written empty.
    EXPECT_NE(errors.find("HeroStory/英雄故事_岩石.txt: https://pvp.qq.com/web201605/herodetail/901.shtml: 太慢"),
              std::string::npos)
        << errors;
    EXPECT_FALSE(fs::exists(run.Join("王者荣耀/HeroStory/英雄故事_岩石.txt")));
    EXPECT_FALSE(fs::exists(run.Join("王者荣耀/HeroHistory/历史上的TA_岩石.txt")));
    EXPECT_TRUE(fs::exists(run.Join("王者荣耀/HeroStory/英雄故事_淺嘰.txt")));
    EXPECT_TRUE(fs::exists(run.Join(RockVoice)));
}

// A stop ends a run within a second wherever it waits, the catalogue's load included.
TEST(HostileRuns, TerminationStopsATricklingCatalogueLoad)
{
    std::atomic<bool> asked{false};
    Site().SetFilter(
        [&asked](const httplib::Request& request, httplib::Response& response, const LocalServer::Handler&) {
            if (OverHttps(request) || request.path != "/web201605/js/herolist.json") {
                return false;
            }
            asked = true;
            EndlessBody(response, 2, 1000ms, "application/json");
            return true;
        });
    TempDir run;
    // Real time-outs: only the stop may end this load.
    ChildProcess program("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM QUILLMERE_TEST_ROUTES='"
                         + Site().RoutesVariable() + "' QUILLMERE_TEST_CA='" + SharedTestPki().caCertificate + "' "
                         + QM_QUILLMERE_BINARY + " download --dir " + run.Path() + " all");
    for (int tries = 0; tries < 500 && !asked; ++tries) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(asked.load());
    std::this_thread::sleep_for(500ms);
    const auto signalled = std::chrono::steady_clock::now();
    program.Kill(SIGTERM);
    const auto stopping = std::chrono::steady_clock::now() - signalled;
    Site().SetFilter({});
    std::printf("hostile run | SIGTERM during a trickling catalogue: ended in %.2f s\n",
                std::chrono::duration<double>(stopping).count());
    EXPECT_LT(stopping, 1s * SlowerBy);
    const int status = program.Wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status << program.Errors();
    // Nothing half-made is left, and the tree is free for the next run.
    for (const auto& entry : fs::recursive_directory_iterator(run.Path())) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".qmtmp")) << entry.path();
    }
    EXPECT_TRUE(std::holds_alternative<platform::RunLock>(platform::RunLock::Acquire(run.Join("王者荣耀"))));
}

}  // namespace
}  // namespace qm::test
