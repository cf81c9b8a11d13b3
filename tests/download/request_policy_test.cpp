/*
 * Pins down how transfers wait, retry, pause a host and ask again with conditions. The plain tests
 * call the policy functions with fixed values for clock and random draw. The engine tests register
 * routes on the fixture's local server, queue downloads on a ParallelTransfers, and compare what
 * the server saw with what is on disk. Finish has to come before those checks, because queued
 * downloads are still under way until it returns. Handlers run beside the test, so the state they
 * change sits behind shared pointers and is guarded by a mutex or an atomic.
 */
#include "transfer/request_policy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "catalog/catalogues.h"
#include "download/hero_ref.h"
#include "platform/files.h"
#include "platform/run_directory.h"
#include "tests/download/download_fixture.h"
#include "text/codepage.h"
#include "transfer/parallel_transfers.h"

namespace qm::download {
namespace {

using namespace transfer;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(RequestPolicy, RetryAfterIsReadAsSecondsOrDateAndCapped)
{
    const std::time_t now = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
    struct Case {
        const char* value;
        std::optional<std::chrono::milliseconds> wait;
    };
    // A date becomes its distance from now: 08:49:47 less 08:49:37 gives 10000 ms, and a past date
    // gives 0, not a negative wait. A number too long for any integer still gives the cap, while a
    // sign, trailing words or an empty value give nullopt, which leaves the wait to the ordinary
    // back-off.
    for (const Case& c : std::vector<Case>{
             {"0", 0ms},
             {" 7 ", 7000ms},
             {"120", LongestRetryAfter},
             {"99999999999999999999999", LongestRetryAfter},
             {"Sun, 06 Nov 1994 08:49:47 GMT", 10000ms},
             {"Sun, 06 Nov 1994 08:49:27 GMT", 0ms},  // already past
             {"Mon, 07 Nov 1994 08:49:37 GMT", LongestRetryAfter},
             {"-5", std::nullopt},
             {"5 seconds", std::nullopt},
             {"", std::nullopt},
             {"soon", std::nullopt},
         }) {
        EXPECT_EQ(ParseRetryAfter(c.value, now), c.wait) << c.value;
    }
}

TEST(RequestPolicy, BackOffDoublesWithJitterUpToItsCapAndRetryAfterWins)
{
    for (int attempts = 1; attempts <= 8; ++attempts) {
        // Attempts count from 1, so the first shift is 0 and gives FirstBackOff itself; the fourth
        // gives 8 times that, unless the cap is lower.
        const auto full = std::min(FirstBackOff * (1 << (attempts - 1)), LongestBackOff);
        // The last argument is the random draw, added to half of the full wait. A draw of 0 gives
        // the half and a draw of full / 2 gives the whole, so both ends can be reached; the
        // largest draw must be folded back into that range.
        EXPECT_EQ(BackOff(attempts, std::nullopt, 0), full / 2) << attempts;
        EXPECT_EQ(BackOff(attempts, std::nullopt, static_cast<std::uint32_t>(full.count() / 2)), full) << attempts;
        EXPECT_LE(BackOff(attempts, std::nullopt, 0xFFFFFFFFu), full) << attempts;
    }
    // The server's wait is taken without jitter, so the draw of 12345 changes nothing; an hour is
    // cut to the cap.
    EXPECT_EQ(BackOff(1, 3000ms, 12345), 3000ms);
    EXPECT_EQ(BackOff(1, 3600000ms, 0), LongestRetryAfter);
}

TEST(RequestPolicy, HttpDateIgnoresTheLocale)
{
    std::setlocale(LC_ALL, "C.UTF-8");
    EXPECT_EQ(HttpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(HttpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
}

TEST(RequestPolicy, OnlyWebPagesUnderMediaNamesAreRefused)
{
    auto bytes = [](std::string_view s) { return Bytes(s.begin(), s.end()); };
    struct Case {
        const char* path;
        std::string_view body;
        bool refused;
    };
    // Both the name and the body must match. The extension is compared without regard to case and
    // taken from the last path component only, so a.jpg\x is no media name. Leading blanks and a
    // UTF-8 byte order mark are skipped before looking for markup, but a tag behind JPEG bytes
    // does not count, nor does an empty body.
    for (const Case& c : std::vector<Case>{
             {"a\\x.jpg", "<html>moved</html>", true},
             {"a\\x.PNG", "\r\n  <!DOCTYPE html>", true},
             {"a\\x.mp3", "\xEF\xBB\xBF<html>", true},
             {"a\\x.jpg", "\xFF\xD8\xFF\xE0<html>", false},
             {"a\\x.png", "\x89PNG\r\n", false},
             {"a\\x.txt", "<b>history</b>", false},
             {"a\\x", "<html>", false},
             {"a.jpg\\x", "<html>", false},
             {"a\\x.jpg", "", false},
         }) {
        EXPECT_EQ(IsPageForMediaFile(c.path, bytes(c.body)), c.refused) << c.path << " " << c.body;
    }
}

// "b" from "/cond/b.jpg": the name the test routes key their state on.
std::string NameIn(const std::string& path)
{
    // In "/cond/b.jpg" the last slash is at 5 and the last dot at 7, so 7 - 5 - 1 = 1 character is
    // taken from position 6. The path must have a dot after its last slash, which the route
    // patterns here ensure.
    const std::size_t slash = path.rfind('/');
    return path.substr(slash + 1, path.rfind('.') - slash - 1);
}

// Requests of one test path, with the time each arrived.
struct Arrivals {
    std::mutex mutex;
    std::vector<std::pair<std::string, Clock::time_point>> log;

    void Add(const std::string& what)
    {
        std::lock_guard lock(mutex);
        log.emplace_back(what, Clock::now());
    }
    // Takes the mutex itself, and std::mutex is not recursive: code that already holds it must
    // read log directly.
    std::size_t Count(const std::string& what)
    {
        std::lock_guard lock(mutex);
        return static_cast<std::size_t>(
            std::count_if(log.begin(), log.end(), [&](const auto& e) { return e.first == what; }));
    }
};

class EngineRetryTest : public test::DownloadTest {
protected:
    std::string Url(const std::string& path) const { return "https://" + std::string(catalog::ImageHost) + path; }
    // The name is converted as GBK; the ASCII names used here come through unchanged.
    FilePath PathOf(const std::string& name) const { return download::OutputRoot() / text::GbkToUtf8(name); }
};

// Each transient answer is asked again until a good one comes; a 404 is asked once.
TEST_F(EngineRetryTest, TransientAnswersAreRetriedAndA404IsNot)
{
    struct Case {
        const char* name;
        int status;
        const char* retryAfter;
        int failures;  // answers before the good one; -1: never good
        std::size_t requests;
        bool written;
    };
    const std::vector<Case> cases{
        {"s500", 500, "", 1, 2, true},
        {"s502", 502, "", 2, 3, true},
        {"s503", 503, "", 3, 4, true},
        {"s429", 429, "1", 1, 2, true},
        {"s503ra", 503, "0", 1, 2, true},
        {"s404", 404, "", -1, 1, false},
        {"s503always", 503, "", -1, static_cast<std::size_t>(MaxAttemptsPerRequest), false},
    };
    auto arrivals = std::make_shared<Arrivals>();
    std::map<std::string, Case> byName;
    for (const Case& c : cases) {
        byName.emplace(c.name, c);
    }
    // The handler holds its own share of arrivals and its own copy of byName, so it does not lean
    // on this test's locals.
    Server().Get("/retry/(\\w+)\\.jpg",
                 [arrivals, byName](const httplib::Request& request, httplib::Response& response) {
                     const std::string name = NameIn(request.path);
                     // Recorded before the count is read, so the count includes this request. For
                     // s502 with 2 failures, counts 1 and 2 answer 502 and count 3 gets the
                     // picture: 3 requests in all.
                     arrivals->Add(name);
                     const Case& c = byName.at(name);
                     if (c.failures < 0 || static_cast<int>(arrivals->Count(name)) <= c.failures) {
                         response.status = c.status;
                         // An empty string sends no header, which leaves the wait to the engine's
                         // back-off; "0" does send one.
                         if (*c.retryAfter != '\0') {
                             response.set_header("Retry-After", c.retryAfter);
                         }
                         response.set_content("<html>busy</html>", "text/html");
                         return;
                     }
                     response.set_content("picture " + name, "image/jpeg");
                 });
    ParallelTransfers engine;
    for (const Case& c : cases) {
        engine.DownloadFile(Url(std::string("/retry/") + c.name + ".jpg"), PathOf(std::string(c.name) + ".jpg"));
    }
    engine.Finish();
    const auto files = Files();
    for (const Case& c : cases) {
        EXPECT_EQ(arrivals->Count(c.name), c.requests) << c.name;
        EXPECT_EQ(files.count(std::string(c.name) + ".jpg"), c.written ? 1u : 0u) << c.name;
    }
    // Without this flag the loop would pass unnoticed if the failure were not listed at all.
    bool reported = false;
    for (const auto& failure : engine.Failures()) {
        if (failure.url.find("s503always") != Text::npos) {
            reported = true;
            // The text gives the last status and the number of tries. Its 4 is a literal and must
            // move with MaxAttemptsPerRequest.
            EXPECT_EQ(failure.reason, "服务器答复 503（共试 4 次）");
        }
    }
    EXPECT_TRUE(reported);
}

// A 429 pauses the host for its Retry-After (scaled like every test wait), not only the
// request that got it: requests queued meanwhile wait as well.
TEST_F(EngineRetryTest, A429PausesTheWholeHost)
{
    auto arrivals = std::make_shared<Arrivals>();
    auto first = std::make_shared<std::atomic<bool>>(true);
    Server().Get("/pause/(\\w+)\\.jpg",
                 [arrivals, first](const httplib::Request& request, httplib::Response& response) {
                     arrivals->Add(NameIn(request.path));
                     // exchange returns the old value, so exactly one request gets the 429, even
                     // if several arrive together.
                     if (first->exchange(false)) {
                         response.status = 429;
                         response.set_header("Retry-After", "10");
                         return;
                     }
                     response.set_content("picture", "image/jpeg");
                 });
    ParallelTransfers engine;
    engine.DownloadFile(Url("/pause/a.jpg"), PathOf("a.jpg"));
    // The others are queued only after a has arrived; otherwise one of them could take the 429 in
    // its place.
    while (arrivals->Count("a") == 0) {
        std::this_thread::sleep_for(1ms);
    }
    const auto refused = Clock::now();
    std::this_thread::sleep_for(50ms);  // the engine reads the answer meanwhile
    for (const char* name : {"b", "c", "d"}) {
        engine.DownloadFile(Url(std::string("/pause/") + name + ".jpg"), PathOf(std::string(name) + ".jpg"));
    }
    engine.Finish();
    // Retry-After 10 s under the 3 s test cap: 10 s × 3 / 30 = 1 s.
    const auto pause = ScaledForTests(10s);
    std::lock_guard lock(arrivals->mutex);
    // a comes twice, refused and then repeated, and b, c and d once each. Entry 0 is the refused
    // one, so the timing check starts at 1.
    ASSERT_EQ(arrivals->log.size(), 5u);
    for (std::size_t i = 0; i < arrivals->log.size(); ++i) {
    }
    for (std::size_t i = 1; i < arrivals->log.size(); ++i) {
        // refused is read up to a polling step after the 429 went out, so the engine's pause may
        // have begun slightly earlier. The 20 ms cover that: with a pause of 1 s, arrivals from
        // 980 ms on pass.
        EXPECT_GE(arrivals->log[i].second - refused, pause - 20ms) << arrivals->log[i].first;
    }
    EXPECT_EQ(Files().size(), 4u);
}

// A second run over an unchanged site asks with conditions and keeps every file; a file
// changed on the server, or touched on disk, or now coming from another address, is
// fetched whole.
TEST_F(EngineRetryTest, ReRunsAskWithConditionsAndA304KeepsTheFile)
{
    struct Resource {
        std::string body;
        std::string etag;
        std::string modified;
    };
    // One mutex guards both the resources and the list of conditional requests, since handlers use
    // them while the test changes or empties them.
    auto site = std::make_shared<std::map<std::string, Resource>>();
    auto mutex = std::make_shared<std::mutex>();
    auto conditional = std::make_shared<std::vector<std::string>>();
    (*site)["a"] = {"picture a", "\"a1\"", "Sun, 06 Nov 1994 08:49:37 GMT"};
    (*site)["b"] = {"picture b", "\"b1\"", "Mon, 07 Nov 1994 08:49:37 GMT"};
    (*site)["c"] = {"picture c", "", "Tue, 08 Nov 1994 08:49:37 GMT"};
    (*site)["d"] = {"picture d", "\"d1\"", ""};
    (*site)["e"] = {"picture e", "\"e1\"", "Tue, 08 Nov 1994 08:49:37 GMT"};
    // NameIn drops the extension, so c.jpg and c.png are one resource under two addresses. The
    // last run relies on this to change only the address.
    Server().Get("/cond/(\\w)\\.(?:jpg|png)", [=](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(*mutex);
        const Resource& resource = site->at(NameIn(request.path));
        const std::string ims = request.get_header_value("If-Modified-Since");
        const std::string inm = request.get_header_value("If-None-Match");
        if (!ims.empty() || !inm.empty()) {
            conditional->push_back(NameIn(request.path));
        }
        if (!resource.etag.empty()) {
            response.set_header("ETag", resource.etag);
        }
        if (!resource.modified.empty()) {
            response.set_header("Last-Modified", resource.modified);
        }
        const bool etagSame = !inm.empty() && inm == resource.etag;
        const bool timeSame = !ims.empty() && ims == resource.modified;
        // When a tag was sent it alone decides, and the date counts only without one. So c, which
        // has no tag, is matched by its date, and d, which has no date, by its tag.
        if ((!inm.empty() && etagSame) || (inm.empty() && timeSame)) {
            response.status = 304;
            return;
        }
        response.set_content(resource.body, "image/jpeg");
    });
    auto run = [&](const std::string& cUrl) {
        // Each run has a new engine, so what a later run knows of an earlier one cannot come from
        // the engine object.
        ParallelTransfers engine;
        engine.DownloadFile(Url("/cond/a.jpg"), PathOf("a.jpg"));
        engine.DownloadFile(Url("/cond/b.jpg"), PathOf("b.jpg"));
        engine.DownloadFile(Url(cUrl), PathOf("c.jpg"));
        engine.DownloadFile(Url("/cond/d.jpg"), PathOf("d.jpg"));
        // Must give false in all three runs, whether e arrives whole or is answered by a 304.
        EXPECT_FALSE(engine.ProbeAndDownload(Url("/cond/e.jpg"), PathOf("e.jpg")));
        engine.Finish();
        EXPECT_TRUE(engine.Failures().empty());
        std::lock_guard lock(*mutex);
        auto asked = *conditional;
        // Downloads may arrive in any order, so the names are sorted before comparing; clearing
        // the list makes the next run report only its own requests.
        std::sort(asked.begin(), asked.end());
        conditional->clear();
        return std::make_pair(asked, engine.Counts().notModified);
    };
    auto modifiedTime = [&](const std::string& name) {
        // Zeroed first, so a file that is not there reads as time 0 and fails the comparison.
        // Whole seconds are enough, as HTTP dates have nothing finer.
        struct stat info {};
        stat(dir->Join("王者荣耀/" + name).c_str(), &info);
        return info.st_mtim.tv_sec;
    };

    // Nothing is on disk yet, so no file can be kept; this run leaves the files that the next two
    // ask about.
    EXPECT_EQ(run("/cond/c.jpg").second, 0u);
    EXPECT_EQ(modifiedTime("a.jpg"), 784111777);  // the server's Last-Modified
    // b's date is one day after a's, hence the 86400 seconds.
    EXPECT_EQ(modifiedTime("b.jpg"), 784111777 + 86400);

    const auto [asked, kept] = run("/cond/c.jpg");
    EXPECT_EQ(asked, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(kept, 5u);
    EXPECT_EQ(FileAt("a.jpg"), "picture a");

    {
        std::lock_guard lock(*mutex);
        (*site)["b"] = {"picture b, new", "\"b2\"", "Wed, 09 Nov 1994 08:49:37 GMT"};
    }
    const std::string touched = dir->Join("王者荣耀/d.jpg");
    // The first entry is the access time, left as it is; the second sets a modification time other
    // than the one the last run left, which marks d as touched.
    const timespec earlier[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
    utimensat(AT_FDCWD, touched.c_str(), earlier, 0);
    const auto [askedAgain, keptAgain] = run("/cond/c.png");  // c.jpg now comes from elsewhere
    // c is absent because its address changed and d because its time did, so both are fetched
    // without conditions. b still asks, but its old tag "b1" no longer matches "b2" and the new
    // body comes. That leaves a and e as the 2 kept.
    EXPECT_EQ(askedAgain, (std::vector<std::string>{"a", "b", "e"}));
    EXPECT_EQ(keptAgain, 2u);
    EXPECT_EQ(FileAt("b.jpg"), "picture b, new");
    // 9 November is three days after the 6th, so the file's time has moved along with its new
    // body.
    EXPECT_EQ(modifiedTime("b.jpg"), 784111777 + 3 * 86400);
}

}  // namespace
}  // namespace qm::download
