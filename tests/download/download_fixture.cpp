/*
 * Prepares a download test: a new run directory with its output root, requests routed to the
 * suite's server, then the catalogues loaded through that routing. The order matters, since the
 * catalogues are fetched over HTTP. The helpers read the output tree back and make event texts
 * comparable between runs.
 */
#include "tests/download/download_fixture.h"

#include <chrono>
#include <filesystem>
#include <regex>

#include "download/hero_ref.h"
#include "http/routing.h"
#include "platform/files.h"
#include "platform/run_directory.h"
#include "text/codepage.h"

namespace qm::test {

LocalServer& DownloadTest::Server()
{
    return SharedHeroSite();
}

void DownloadTest::FreshRunDirectory()
{
    // Replaces only the directory; window, catalogues and recorded failures carry over within a
    // test.
    dir = std::make_unique<TempDir>();
    platform::SetRunDirectory(dir->Path());
    // Start-up makes the output root.
    platform::CreateFolder(download::OutputRoot());
}

void DownloadTest::SetUp()
{
    FreshRunDirectory();
    // The fixture's 500s are retried; shorter waits keep the runs quick.
    http::TestRouting routing = Server().Routing();
    routing.timeoutCap = std::chrono::milliseconds(3000);
    http::SetTestRouting(routing);
    catalogues = LoadCatalogues();
}

void DownloadTest::TearDown()
{
    http::SetTestRouting({});
}

std::string DownloadTest::Root() const
{
    return dir->Join("王者荣耀");
}

std::set<std::string> DownloadTest::Files() const
{
    namespace fs = std::filesystem;
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(Root())) {
        // Folders are left out, so tests check for an empty one separately. Root() must exist, or
        // the iterator throws.
        if (entry.is_regular_file()) {
            files.insert(fs::relative(entry.path(), Root()).string());
        }
    }
    return files;
}

std::string DownloadTest::FileAt(const std::string& relative) const
{
    return ReadFile(Root() + "/" + relative);
}

void TickAll(WindowRecorder& window)
{
    using download::Kind;
    for (download::Kind box : {download::Kind::HeroHead, download::Kind::HeroSkill, download::Kind::HeroAudio,
                               download::Kind::SkinBig, download::Kind::SkinHead, download::Kind::SkinMobile,
                               download::Kind::HeroHistory, download::Kind::HeroStory, download::Kind::HeroCard}) {
        window.SetChecked(box);
    }
}

std::vector<std::string> NormalisedEvents(const WindowRecorder& window)
{
    // The duration differs from run to run; 耗时：12s becomes 耗时：Ns.
    static const std::regex seconds("耗时：[0-9]+s");
    std::vector<std::string> events;
    for (const auto& event : window.Events()) {
        events.push_back(std::regex_replace(event, seconds, "耗时：Ns"));
    }
    return events;
}

}  // namespace qm::test
