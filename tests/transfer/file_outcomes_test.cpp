#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "http/routing.h"
#include "platform/files.h"
#include "platform/run_directory.h"
#include "tests/support/fault_plan.h"
#include "tests/support/local_server.h"
#include "tests/support/temp_dir.h"
#include "text/codepage.h"
#include "transfer/file_observer.h"
#include "transfer/parallel_transfers.h"
#include "transfer/transfers.h"

namespace qm::transfer {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string PictureBody = std::string("\xFF\xD8\xFF\xE0", 4) + " a picture";
constexpr std::uint64_t FirstTicket = 1000;

std::string Url(const std::string& path)
{
    return "https://game.gtimg.cn" + path;
}

fs::path OnDisk(const Text& path)
{
    return path.empty() ? fs::path() : fs::path(platform::ToLinuxPath(path));
}

struct Told {
    std::uint64_t ticket;
    FileOutcome outcome;
    bool listedFirst;  // a failure was in Failures() when the observer heard of it
};

// Hears a run's files as the steps' reporter does, delivering nothing further.
class RecordingObserver : public FileObserver {
public:
    explicit RecordingObserver(const Transfers& transfers)
        : transfers_(transfers)
    {
    }

    std::uint64_t Opened() override
    {
        std::lock_guard lock(mutex_);
        openedElsewhere_ = openedElsewhere_ || std::this_thread::get_id() != asking_;
        return FirstTicket + opened_++;
    }

    void Settled(std::uint64_t ticket, FileOutcome outcome) override
    {
        // A stop may come during destruction, when the list is not to be read.
        bool listed = false;
        if (outcome.status == FileStatus::Failed) {
            for (const TransferFailure& failure : transfers_.Failures()) {
                listed = listed
                         || (failure.url == outcome.url && failure.reason == outcome.reason
                             && OnDisk(failure.path) == outcome.path);
            }
        }
        std::lock_guard lock(mutex_);
        told_.push_back({ticket, std::move(outcome), listed});
    }

    // Each ticket opened is settled exactly once: the outcomes in the order opened.
    std::vector<Told> Outcomes() const
    {
        std::lock_guard lock(mutex_);
        EXPECT_FALSE(openedElsewhere_) << "a ticket was opened off the asking thread";
        std::map<std::uint64_t, std::vector<Told>> byTicket;
        for (const Told& told : told_) {
            byTicket[told.ticket].push_back(told);
        }
        std::vector<Told> ordered;
        for (std::uint64_t ticket = FirstTicket; ticket < FirstTicket + opened_; ++ticket) {
            const auto found = byTicket.find(ticket);
            const std::size_t times = found == byTicket.end() ? 0 : found->second.size();
            EXPECT_EQ(times, 1u) << "ticket " << ticket;
            if (times > 0) {
                ordered.push_back(found->second.front());
            }
        }
        EXPECT_EQ(told_.size(), opened_) << "a ticket was settled that was never opened";
        return ordered;
    }

    // The tickets in the order they were settled.
    std::vector<std::uint64_t> Heard() const
    {
        std::lock_guard lock(mutex_);
        std::vector<std::uint64_t> heard;
        for (const Told& told : told_) {
            heard.push_back(told.ticket);
        }
        return heard;
    }

private:
    const Transfers& transfers_;
    const std::thread::id asking_ = std::this_thread::get_id();
    mutable std::mutex mutex_;
    std::uint64_t opened_ = 0;
    bool openedElsewhere_ = false;
    std::vector<Told> told_;
};

// One site for the whole suite: a server that goes away would first wait for the
// connections the process keeps open to it.
test::LocalServer& Site()
{
    static test::LocalServer* site = [] {
        auto* server = new test::LocalServer();
        server->Serve("/ok.jpg", PictureBody, "image/jpeg");
        server->Serve("/page.html", "<html>page</html>", "text/html");
        // Unchanged while the client holds its entity tag.
        server->Get("/cond/\\w+\\.jpg", [](const httplib::Request& request, httplib::Response& response) {
            response.set_header("ETag", "\"v1\"");
            if (request.get_header_value("If-None-Match") == "\"v1\"") {
                response.status = 304;
                return;
            }
            response.set_content(PictureBody, "image/jpeg");
        });
        return server;
    }();
    return *site;
}

class FileOutcomesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::SetRunDirectory(dir.Path());
        http::TestRouting routing = Site().Routing();
        routing.timeoutCap = 3000ms;
        http::SetTestRouting(routing);
        plan.Install(Site());
    }

    void TearDown() override { http::SetTestRouting({}); }

    // "a/b" below the run directory.
    static FilePath At(const std::string& relative) { return FilePath(platform::RunDirectoryOnDisk()) / relative; }

    test::TempDir dir;
    test::FaultPlan plan;
};

struct Implementation {
    const char* name;
    std::function<std::unique_ptr<Transfers>()> make;
};

void PrintTo(const Implementation& implementation, std::ostream* out)
{
    *out << implementation.name;
}

class EveryImplementation : public FileOutcomesTest, public ::testing::WithParamInterface<Implementation> {};

// One of each kind of step, in an order that mixes the ones that report with the ones
// that report only a failure.
TEST_P(EveryImplementation, EachFileSettlesOnceInTheOrderAsked)
{
    enum class Op { Download, ProbeAndDownload, WriteText, KeepText, FetchText, CreateFolder };
    struct Step {
        Op op;
        std::string address;  // a site path, or a whole address
        std::string file;     // below the run directory
        std::optional<FileStatus> told;
        std::uint64_t bytes;
        const char* reason;  // nullptr: the system's words
    };
    const std::vector<Step> steps{
        {Op::Download, "/ok.jpg", "图.jpg", FileStatus::Written, PictureBody.size(), ""},
        {Op::Download, "/gone.jpg", "gone.jpg", FileStatus::Failed, 0, "服务器答复 404"},
        {Op::FetchText, "/page.html", "", std::nullopt, 0, ""},
        {Op::Download, "game.gtimg.cn/ok.jpg", "bare.jpg", FileStatus::Failed, 0, "不是 HTTP 或 HTTPS 地址"},
        {Op::ProbeAndDownload, "/missing/7.jpg", "7.jpg", FileStatus::Missing, 0, ""},
        {Op::FetchText, "/nopage.html", "", FileStatus::Failed, 0, "服务器答复 404"},
        {Op::ProbeAndDownload, "/ok.jpg", "6.jpg", FileStatus::Written, PictureBody.size(), ""},
        {Op::WriteText, "", "note.txt", FileStatus::Written, 5, ""},
        {Op::CreateFolder, "", "sub", std::nullopt, 0, ""},
        {Op::KeepText, "", "note.txt", FileStatus::Kept, 0, ""},
        {Op::CreateFolder, "", "note.txt/sub", FileStatus::Failed, 0, nullptr},
    };
    const std::unique_ptr<Transfers> transfers = GetParam().make();
    RecordingObserver observer(*transfers);
    transfers->SetFileObserver(&observer);
    std::vector<const Step*> reported;
    std::size_t failed = 0;
    for (const Step& step : steps) {
        const Text url = step.address.rfind("/", 0) == 0 ? Url(step.address) : step.address;
        switch (step.op) {
        case Op::Download:
            transfers->DownloadFile(url, At(step.file));
            break;
        case Op::ProbeAndDownload:
            EXPECT_EQ(transfers->ProbeAndDownload(url, At(step.file)), step.told == FileStatus::Missing);
            break;
        case Op::WriteText:
            transfers->WriteText(At(step.file), "hello");
            break;
        case Op::KeepText:
            transfers->WriteText(At(step.file), "other", true);
            break;
        case Op::FetchText:
            transfers->FetchText(url);
            break;
        case Op::CreateFolder:
            transfers->CreateFolder(At(step.file));
            break;
        }
        if (step.told) {
            reported.push_back(&step);
            failed += *step.told == FileStatus::Failed ? 1 : 0;
        }
    }
    transfers->Finish();

    const std::vector<Told> told = observer.Outcomes();
    ASSERT_EQ(told.size(), reported.size());
    for (std::size_t i = 0; i < told.size(); ++i) {
        const Step& step = *reported[i];
        const FileOutcome& outcome = told[i].outcome;
        const bool fetched = step.op != Op::WriteText && step.op != Op::KeepText && step.op != Op::CreateFolder;
        SCOPED_TRACE(step.address + " " + step.file);
        EXPECT_EQ(outcome.status, *step.told);
        EXPECT_EQ(outcome.bytes, step.bytes);
        EXPECT_EQ(outcome.url, fetched ? (step.address.rfind("/", 0) == 0 ? Url(step.address) : step.address) : "");
        EXPECT_EQ(outcome.path, step.file.empty() ? fs::path() : fs::path(dir.Join(step.file)));
        if (step.reason != nullptr) {
            EXPECT_EQ(outcome.reason, step.reason);
        }
        EXPECT_EQ(told[i].listedFirst, outcome.status == FileStatus::Failed);
    }
    EXPECT_EQ(transfers->Failures().size(), failed);
    EXPECT_EQ(test::ReadFile(dir.Join("note.txt")), "hello");
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, EveryImplementation,
    ::testing::Values(Implementation{"Sequential", [] { return std::make_unique<SequentialTransfers>(); }},
                      Implementation{"Engine", [] { return std::make_unique<ParallelTransfers>(); }}),
    [](const ::testing::TestParamInfo<Implementation>& param) { return std::string(param.param.name); });

// A later run asks with the entity tag it stored; the 304 keeps both kinds of download.
TEST_F(FileOutcomesTest, EngineReRunKeepsUnchangedFiles)
{
    for (const FileStatus expected : {FileStatus::Written, FileStatus::Kept}) {
        ParallelTransfers engine;
        RecordingObserver observer(engine);
        engine.SetFileObserver(&observer);
        engine.DownloadFile(Url("/cond/a.jpg"), At("a.jpg"));
        EXPECT_FALSE(engine.ProbeAndDownload(Url("/cond/b.jpg"), At("b.jpg")));
        engine.Finish();
        const std::vector<Told> told = observer.Outcomes();
        ASSERT_EQ(told.size(), 2u);
        for (const Told& file : told) {
            EXPECT_EQ(file.outcome.status, expected) << file.outcome.path;
            EXPECT_EQ(file.outcome.bytes, expected == FileStatus::Written ? PictureBody.size() : 0u);
        }
        EXPECT_EQ(engine.Counts().notModified, expected == FileStatus::Kept ? 2u : 0u);
        EXPECT_EQ(test::ReadFile(dir.Join("b.jpg")), PictureBody);
    }
}

// However the run is stopped, every file still pending, and every file asked for after
// the stop, settles as stopped; none of them is a failure of the run.
TEST_F(FileOutcomesTest, StoppedEngineSettlesEveryPendingFile)
{
    plan.Add({.kind = test::FaultKind::Stall, .pattern = "/stall/.*"});
    enum class Stop { Cancel, Token, Destruction };
    for (const Stop how : {Stop::Cancel, Stop::Token, Stop::Destruction}) {
        std::stop_source source;
        auto engine = std::make_unique<ParallelTransfers>(source.get_token());
        RecordingObserver observer(*engine);
        engine->SetFileObserver(&observer);
        const auto before = Site().RequestCount();
        for (const char* name : {"1.jpg", "2.jpg", "3.jpg"}) {
            engine->DownloadFile(Url(std::string("/stall/") + name), At(name));
        }
        // At least one is in flight, the others in flight or queued.
        while (Site().RequestCount() == before) {
            std::this_thread::sleep_for(1ms);
        }
        std::size_t asked = 3;
        if (how == Stop::Destruction) {
            engine.reset();
        } else {
            if (how == Stop::Cancel) {
                engine->Cancel();
            } else {
                source.request_stop();
            }
            engine->DownloadFile(Url("/ok.jpg"), At("late.jpg"));
            engine->ProbeAndDownload(Url("/ok.jpg"), At("late-probe.jpg"));
            asked += 2;
            engine->Finish();
            EXPECT_TRUE(engine->Failures().empty());
        }
        const std::vector<Told> told = observer.Outcomes();
        EXPECT_EQ(told.size(), asked);
        for (const Told& file : told) {
            EXPECT_EQ(file.outcome.status, FileStatus::Stopped) << file.outcome.path;
        }
        EXPECT_FALSE(fs::exists(dir.Join("late.jpg")));
        engine.reset();
    }
}

// An answer asked for ahead is in memory when its step comes. Its file is written only
// once the file asked for before it is settled, so a file on disk is never reported long
// after it: a stop given on what was reported finds no more written than that. The
// earlier file's server holds its answer until the later file is on disk, for at most a
// second: with the files written in order it never is.
TEST_F(FileOutcomesTest, FileAnsweredAheadIsWrittenAfterTheFilesAskedBefore)
{
    const fs::path ahead = fs::path(dir.Path()) / "ahead.jpg";
    Site().Get("/held/first.jpg", [ahead](const httplib::Request&, httplib::Response& response) {
        for (int i = 0; i < 100 && !fs::exists(ahead); ++i) {
            std::this_thread::sleep_for(10ms);
        }
        response.set_content(PictureBody, "image/jpeg");
    });
    ParallelTransfers engine;
    RecordingObserver observer(engine);
    engine.SetFileObserver(&observer);
    engine.Prefetch({{Url("/ok.jpg"), At("ahead.jpg")}});
    engine.DownloadFile(Url("/held/first.jpg"), At("first.jpg"));
    // The picture asked ahead is answered and waits in memory.
    while (engine.Counts().bodyBytes < PictureBody.size()) {
        std::this_thread::sleep_for(1ms);
    }
    engine.DownloadFile(Url("/ok.jpg"), At("ahead.jpg"));
    engine.Finish();
    const std::vector<Told> told = observer.Outcomes();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].outcome.status, FileStatus::Written);
    EXPECT_EQ(told[1].outcome.status, FileStatus::Written);
    const std::vector<std::uint64_t> heard = observer.Heard();
    EXPECT_EQ(heard, (std::vector<std::uint64_t>{FirstTicket, FirstTicket + 1}));
}

}  // namespace
}  // namespace qm::transfer
