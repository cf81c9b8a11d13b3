#include "transfer/parallel_transfers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "download/hero_ref.h"
#include "platform/run_directory.h"
#include "tests/download/download_fixture.h"
#include "tests/support/fault_plan.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runs.h"
#include "text/codepage.h"
#include "transfer/prefetch_cache.h"

namespace qm::download {
namespace {

using namespace transfer;

using test::DownloadTest;

// Takes the whole tree whenever a completion caption appears: what the user is told is
// done must already be on disk.
class SnapshottingWindow : public test::WindowRecorder {
public:
    explicit SnapshottingWindow(std::string root)
        : root_(std::move(root))
    {
    }

    void SetStatus(const text::Text& caption) override
    {
        if (text::GbkToUtf8(caption).find("下载完成") != std::string::npos) {
            // The next run's early answers may wait in the engine's hidden folder.
            std::vector<std::string> tree = test::TreeManifest(root_);
            std::erase_if(tree,
                          [](const std::string& line) { return line.find(".quillmere-early") != std::string::npos; });
            snapshots.push_back(std::move(tree));
        }
        WindowRecorder::SetStatus(caption);
    }

    std::vector<std::vector<std::string>> snapshots;

private:
    std::string root_;
};

struct BulkRun {
    std::vector<std::string> tree;
    std::vector<std::string> events;
    std::vector<std::vector<std::string>> snapshots;
    std::size_t requests = 0;
    std::vector<std::string> missing;  // what failed, in any order, below the run directory
};

using ParallelTransfersTest = DownloadTest;

// All nine boxes and both icon runs, once one request at a time and once through the
// engine, which asks for each run's icons while the run before it ends: every path and
// byte, every caption and notice in order, and the tree at each completion caption are the
// same; the engine needs fewer requests.
TEST_F(ParallelTransfersTest, BulkRunGivesTheSameTreeAndCaptionsAsOneRequestAtATime)
{
    auto runWith = [this](Transfers& engine) {
        FreshRunDirectory();
        SnapshottingWindow recorder(dir->Path());
        test::TickAll(recorder);
        const std::size_t before = Server().RequestCount();
        test::DownloadEverything(recorder, catalogues, engine);
        std::vector<std::string> missing;
        for (const auto& failure : engine.Failures()) {
            missing.push_back(failure.url + " -> "
                              + failure.path.lexically_relative(platform::RunDirectoryOnDisk()).string());
        }
        std::sort(missing.begin(), missing.end());
        return BulkRun{test::TreeManifest(dir->Path()), test::NormalisedEvents(recorder), recorder.snapshots,
                       Server().RequestCount() - before, missing};
    };
    SequentialTransfers sequential;
    const BulkRun one = runWith(sequential);
    ParallelTransfers parallel;
    const BulkRun many = runWith(parallel);

    EXPECT_EQ(many.tree, one.tree);
    EXPECT_EQ(many.tree, test::ExpectedLines("bulk_tree.txt"));
    EXPECT_EQ(many.events, one.events);
    ASSERT_EQ(many.snapshots.size(), 3u);
    EXPECT_EQ(many.snapshots, one.snapshots);
    EXPECT_LT(many.requests, one.requests);
    EXPECT_GT(parallel.Counts().pageHits, 0u);

    EXPECT_EQ(many.missing, one.missing);
}

// Calls `done` at the first completion caption, the hero run's end.
class FirstRunEndWindow : public test::WindowRecorder {
public:
    explicit FirstRunEndWindow(std::function<void()> done)
        : done_(std::move(done))
    {
    }
    void SetStatus(const text::Text& caption) override
    {
        if (done_ && text::GbkToUtf8(caption).find("下载完成") != std::string::npos) {
            std::exchange(done_, nullptr)();
        }
        WindowRecorder::SetStatus(caption);
    }

private:
    std::function<void()> done_;
};

// By the end of the hero run every icon of both icon runs was asked for, each once, and
// they land in their own runs. The hero run's first picture waits for the icons, so that
// the hero run cannot end before they are asked for where the engine asks for them early.
TEST_F(ParallelTransfersTest, TheLaterRunsIconsComeDuringTheHeroRun)
{
    std::mutex mutex;
    std::condition_variable asked;
    std::set<std::string> icons;
    bool held = false;
    const std::size_t all = catalogues.items.size() + catalogues.inscriptions.size();
    const auto isIcon = [](const std::string& path) {
        return path.find("/itemimg/") != std::string::npos || path.find("/mingwen/") != std::string::npos;
    };
    Server().SetFilter(
        [&](const httplib::Request& request, httplib::Response& response, const test::LocalServer::Handler& route) {
            std::unique_lock lock(mutex);
            if (isIcon(request.path)) {
                icons.insert(request.path);
                asked.notify_all();
            } else if (request.path.find("/heroimg/") != std::string::npos && !held) {
                held = true;
                asked.wait_for(lock, std::chrono::seconds(2), [&] { return icons.size() >= all; });
            }
            lock.unlock();
            route(request, response);
            return true;
        });
    std::size_t iconsByHeroRunEnd = 0;
    FirstRunEndWindow recorder([&] {
        std::lock_guard lock(mutex);
        iconsByHeroRunEnd = icons.size();
    });
    test::TickAll(recorder);
    const std::size_t before = Server().RequestLog().size();
    ParallelTransfers engine;
    test::DownloadEverything(recorder, catalogues, engine);
    Server().SetFilter({});

    EXPECT_EQ(iconsByHeroRunEnd, all);
    const std::vector<std::string> log = Server().RequestLog();
    const auto iconRequests = std::count_if(log.begin() + static_cast<std::ptrdiff_t>(before), log.end(),
                                            [&](const std::string& line) { return isIcon(line); });
    EXPECT_EQ(static_cast<std::size_t>(iconRequests), all) << "each icon is asked for once";
    EXPECT_EQ(test::TreeManifest(dir->Path()), test::ExpectedLines("bulk_tree.txt"));
}

// Two downloads to one path land in the order asked, whichever answer comes first; a
// text written afterwards wins over both.
TEST_F(ParallelTransfersTest, LaterWritesToOnePathWin)
{
    const std::string base = "https://" + std::string(catalog::ImageHost) + "/images/yxzj/img201606/heroimg/";
    const FilePath path = OutputRoot() / "one.jpg";
    for (int round = 0; round < 5; ++round) {
        ParallelTransfers engine;
        engine.DownloadFile(base + "901/901.jpg", path);
        engine.DownloadFile(base + "902/902.jpg", path);
        engine.Finish();
        EXPECT_EQ(FileAt("one.jpg"), test::PictureBytes("/images/yxzj/img201606/heroimg/902/902.jpg"));
    }
    ParallelTransfers engine;
    engine.DownloadFile(base + "901/901.jpg", path);
    engine.WriteText(path, "text");
    engine.Finish();
    EXPECT_EQ(FileAt("one.jpg"), "text");
}

// A stop request ends the run's transfers at once: Finish returns and nothing queued
// afterwards is written.
TEST_F(ParallelTransfersTest, StopAbortsQueuedAndLaterTransfers)
{
    std::stop_source stop;
    ParallelTransfers engine(stop.get_token());
    const std::string base = "https://" + std::string(catalog::ImageHost) + "/images/yxzj/img201606/heroimg/";
    for (int k = 0; k < 200; ++k) {
        engine.DownloadFile(base + "901/901.jpg", OutputRoot() / (std::to_string(k) + ".jpg"));
    }
    stop.request_stop();
    engine.DownloadFile(base + "901/901.jpg", OutputRoot() / "late.jpg");
    engine.Finish();
    EXPECT_LT(Files().size(), 200u);
    EXPECT_EQ(Files().count("late.jpg"), 0u);
    EXPECT_TRUE(engine.Failures().empty());
}

// An answer asked for early serves only the file it was asked for; a page asked for
// early is fetched once however often it is read.
TEST_F(ParallelTransfersTest, EarlyAnswersServeOnlyWhatTheyWereAskedFor)
{
    const std::string picture = "/images/yxzj/img201606/heroimg/901/901-bigskin-1.jpg";
    const std::string url = "https://" + std::string(catalog::ImageHost) + picture;
    const FilePath elsewhere = OutputRoot() / "early.jpg";
    const FilePath wanted = OutputRoot() / "wanted.jpg";
    const std::string page = "/web201605/herodetail/901.shtml";
    const std::string pageUrl = "https://" + std::string(catalog::SiteHost) + page;
    auto countOf = [this](const std::string& path) {
        const auto log = Server().RequestLog();
        return std::count(log.begin(), log.end(), "GET " + path);
    };
    const auto picturesBefore = countOf(picture);
    const auto pagesBefore = countOf(page);

    ParallelTransfers engine;
    engine.Prefetch({{url, elsewhere}});
    engine.PrefetchText({pageUrl});
    // Once the early answer is in, it could be mistaken for the wanted one.
    for (int wait = 0; wait < 500 && countOf(picture) == picturesBefore; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(engine.ProbeAndDownload(url, wanted));
    const FetchedText first = engine.FetchText(pageUrl);
    const FetchedText second = engine.FetchText(pageUrl);
    engine.Finish();

    EXPECT_EQ(Files().count("wanted.jpg"), 1u);
    EXPECT_EQ(Files().count("early.jpg"), 0u);
    EXPECT_EQ(countOf(picture) - picturesBefore, 2);
    EXPECT_TRUE(first.answered);
    EXPECT_EQ(first.text, second.text);
    EXPECT_EQ(countOf(page) - pagesBefore, 1);
}

// The image host's plain-http addresses (voice lines here) travel over https, and a
// re-run still sends their conditions. Where https cannot be had at all the host falls
// back to plain http for the run, and the same files land.
TEST_F(ParallelTransfersTest, ImageHostGoesOverHttpsAndFallsBackWhenItCannot)
{
    struct Voices {
        std::mutex mutex;
        std::vector<std::string> voices;  // "http" or "https", then " conditional" if it was
    };
    auto seen = std::make_shared<Voices>();
    const int httpsPort = Server().HttpsPort();
    // Voice lines carry an entity tag, so that a re-run can ask with conditions.
    Server().SetFilter([seen, httpsPort](const httplib::Request& request, httplib::Response& response,
                                         const test::LocalServer::Handler& route) {
        if (!request.path.starts_with("/voice/")) {
            return false;
        }
        const bool conditional = request.get_header_value("If-None-Match") == "\"v1\"";
        {
            std::lock_guard lock(seen->mutex);
            seen->voices.push_back(std::string(request.local_port == httpsPort ? "https" : "http")
                                   + (conditional ? " conditional" : ""));
        }
        route(request, response);
        response.set_header("ETag", "\"v1\"");
        if (conditional) {
            response.status = 304;
            response.body.clear();
        }
        return true;
    });
    auto run = [&](const http::TestRouting& routing) {
        http::SetTestRouting(routing);
        {
            std::lock_guard lock(seen->mutex);
            seen->voices.clear();
        }
        test::WindowRecorder recorder;
        recorder.SetChecked(Kind::HeroAudio, true);
        ParallelTransfers engine;
        test::DownloadHeroData(recorder, catalogues, engine);
        std::lock_guard lock(seen->mutex);
        std::vector<std::string> voices = seen->voices;
        std::sort(voices.begin(), voices.end());
        voices.erase(std::unique(voices.begin(), voices.end()), voices.end());
        return std::pair{voices, engine.Counts().httpFallbacks};
    };
    http::TestRouting routing = Server().Routing();
    routing.timeoutCap = std::chrono::milliseconds(300);  // the fixture's failing voice list retries
    using Seen = std::pair<std::vector<std::string>, std::size_t>;
    EXPECT_EQ(run(routing), Seen({"https"}, 0));
    const std::set<std::string> tree = Files();
    // Two voice lines of the fixture share one file: the second goes without conditions.
    EXPECT_EQ(run(routing), Seen({"https", "https conditional"}, 0));

    FreshRunDirectory();
    const http::TestRouting noHttps = test::RefuseHost(routing, std::string(catalog::ImageHost) + ":443");
    EXPECT_EQ(run(noHttps), Seen({"http"}, 1));
    EXPECT_EQ(Files(), tree);
    Server().SetFilter({});
}

// Asks the run to stop at its first caption, or at the first that holds `marker`.
class StoppingWindow : public test::WindowRecorder {
public:
    explicit StoppingWindow(std::stop_source* stop, std::string marker = {})
        : stop_(stop)
        , marker_(std::move(marker))
    {
    }
    void SetStatus(const text::Text& caption) override
    {
        if (stop_ != nullptr && text::GbkToUtf8(caption).find(marker_) != std::string::npos) {
            stop_->request_stop();
        }
        WindowRecorder::SetStatus(caption);
    }

private:
    std::stop_source* stop_;
    std::string marker_;
};

// Early answers wait in a hidden folder of the tree; it goes when the run ends or is
// stopped (with the icon runs after it: when the last ends, or the transfers go), and
// what a killed run left in it goes with it.
TEST_F(ParallelTransfersTest, EarlyAnswersFolderGoesWithTheRun)
{
    struct Case {
        const char* name;
        Kind kind;
        bool stop;
        bool iconsAfter;          // the icon runs follow on the same transfers
        const char* stopAt = "";  // a stop comes with the first caption that holds it
    };
    for (const Case& c :
         {Case{"whole", Kind::SkinBig, false, false}, Case{"stopped", Kind::SkinBig, true, false},
          Case{"nothing asked early", Kind::HeroStory, false, false}, Case{"icons after", Kind::SkinBig, false, true},
          Case{"stopped, icons after", Kind::SkinBig, true, true, "皮肤海报]"}}) {
        SCOPED_TRACE(c.name);
        const bool stop = c.stop;
        FreshRunDirectory();
        const std::filesystem::path early = transfer::EarlyAnswersFolder();
        std::filesystem::create_directories(early);
        test::WriteFile((early / ".qmtmp-999999-1").string(), "a killed run's answer");
        std::stop_source source;
        StoppingWindow recorder(stop ? &source : nullptr, c.stopAt);
        recorder.SetChecked(c.kind, true);
        {
            ParallelTransfers engine(source.get_token());
            if (c.iconsAfter) {
                test::DownloadEverything(recorder, catalogues, engine, source.get_token());
            } else {
                test::DownloadHeroData(recorder, catalogues, engine, source.get_token());
            }
            EXPECT_FALSE(std::filesystem::exists(early)) << "while the transfers are still there";
        }
        EXPECT_FALSE(std::filesystem::exists(early));
        EXPECT_EQ(Files().count(".quillmere-early"), 0U);
    }
}

// Checks, as each caption arrives, that a head picture it names is already on disk.
class HeadCheckingWindow : public test::WindowRecorder {
public:
    explicit HeadCheckingWindow(std::string root)
        : root_(std::move(root))
    {
    }

    void SetStatus(const text::Text& caption) override
    {
        const std::string shown = text::GbkToUtf8(caption);
        static const std::regex going("\\[正在下载\\((.*)\\)英雄头像\\]");
        static const std::regex done("^\\[(.*)\\(英雄头像\\)\\]下载完成$");
        std::smatch named;
        if (std::regex_search(shown, named, going) || std::regex_search(shown, named, done)) {
            // 老将 has no head picture on the site: its caption follows a failure.
            const std::string name = named[1];
            if (name != "老将" && !std::filesystem::exists(root_ + "/王者荣耀/HeroHead/" + name + ".jpg")) {
                early.push_back(shown);
            }
        }
        WindowRecorder::SetStatus(caption);
    }

    std::vector<std::string> early;  // captions that named a file not yet written

private:
    std::string root_;
};

// Behind a slow server the engine has every head asked for long before the first
// arrives; each caption still waits for the file it names, and a single command's done
// caption comes after its file.
TEST_F(ParallelTransfersTest, CaptionsFollowTheFilesTheyName)
{
    Server().SetFilter(
        [](const httplib::Request& request, httplib::Response& response, const test::LocalServer::Handler& route) {
            if (request.path.find("/heroimg/") != std::string::npos) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
            route(request, response);
            return true;
        });
    HeadCheckingWindow checking(dir->Path());
    checking.SetChecked(download::Kind::HeroHead);
    ParallelTransfers engine;
    test::DownloadHeroData(checking, catalogues, engine);
    std::filesystem::remove(dir->Path() + "/王者荣耀/HeroHead/岩石.jpg");
    checking.Select(0);
    test::RunSingleHeroCommand(checking, catalogues, engine, download::Kind::HeroHead);
    Server().SetFilter({});

    // Only the command's announcement, which says what comes next, is ahead of its file.
    EXPECT_EQ(checking.early, std::vector<std::string>{"【英雄资料下载中】[正在下载(岩石)英雄头像]请耐心等待……"});
    const std::vector<std::string> captions = checking.Captions();
    EXPECT_EQ(std::count_if(captions.begin(), captions.end(),
                            [](const std::string& c) { return c.find("英雄头像") != std::string::npos; }),
              5);  // three heroes, then the command's two
    EXPECT_EQ(captions.back(), "[岩石(英雄头像)]下载完成");
}

}  // namespace
}  // namespace qm::download
