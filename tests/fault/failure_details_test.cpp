#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/download/download_fixture.h"
#include "tests/download/hero_site.h"
#include "tests/fault/child_process.h"
#include "tests/support/fault_plan.h"
#include "tests/support/pki.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runs.h"
#include "text/codepage.h"

namespace qm::download {
namespace {

using text::GbkToUtf8;

using CompletionNoticeTest = test::DownloadTest;

// Each run's notice lists only what that run lost, and nothing after a good run.
TEST_F(CompletionNoticeTest, DetailsListWhatTheRunLostAndNothingElse)
{
    window.SetChecked(download::Kind::HeroHead);
    test::DownloadHeroData(window, catalogues, transfers);
    test::DownloadItemIcons(window, catalogues, transfers);
    test::DownloadMingIcons(window, catalogues, transfers);

    const auto notices = window.Notices();
    ASSERT_EQ(notices.size(), 6U);  // start and completion of each run
    for (std::size_t k = 0; k < notices.size(); k += 2) {
        EXPECT_TRUE(notices[k].details.empty()) << "start notice " << k;
    }
    // 903 has no head picture and item 1104 no icon: the fixture answers 404 there.
    const std::string heroDetails = GbkToUtf8(notices[1].details);
    EXPECT_NE(heroDetails.find("/王者荣耀/HeroHead/老将.jpg: 服务器答复 404"), std::string::npos) << heroDetails;
    EXPECT_EQ(heroDetails.find("ItemHead"), std::string::npos) << heroDetails;
    EXPECT_EQ(GbkToUtf8(notices[3].details), dir->Path() + "/王者荣耀/ItemHead/无图.jpg: 服务器答复 404");
    EXPECT_EQ(GbkToUtf8(notices[5].details), "");
    // The notices' texts are as they were.
    EXPECT_EQ(GbkToUtf8(notices[1].mainInstruction), "[英雄资料]下载完成");
}

// The run tool says on stderr why a catalogue was not loaded, as the UTF-8 reason it is.
TEST(RunToolFailures, ACatalogueNotLoadedIsSaidInItsOwnWords)
{
    std::string routes;
    for (const std::string& entry : test::RefuseHost(test::SharedHeroSite().Routing(), "pvp.qq.com").connectTo) {
        routes += (routes.empty() ? "" : " ") + entry;
    }
    const test::TempDir dir;
    test::ChildProcess child(
        test::RunToolCommand(routes, test::SharedTestPki().caCertificate, "--dir " + dir.Path() + " ItemHead"));
    const int status = child.Wait();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << child.Errors();
    EXPECT_NE(child.Errors().find("catalogue not loaded: items: pvp.qq.com 拒绝连接\n"), std::string::npos)
        << child.Errors();
}

}  // namespace
}  // namespace qm::download
