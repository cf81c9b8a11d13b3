#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "catalog/icon_downloads.h"
#include "download/failure_details.h"
#include "download/hero_download.h"
#include "tests/download/download_fixture.h"
#include "text/codepage.h"

namespace qm::download {
namespace {

using text::Gbk;
using text::GbkToUtf8;

std::vector<TransferFailure> Many(int count)
{
    std::vector<TransferFailure> failures;
    for (int k = 1; k <= count; ++k) {
        failures.push_back({"https://game.gtimg.cn/" + std::to_string(k) + ".jpg", Gbk("图\\") + std::to_string(k),
                            "status 500"});
    }
    return failures;
}

struct DetailsCase {
    const char* name;
    std::vector<TransferFailure> failures;
    std::vector<std::string> lines;  // UTF-8
};

class FailureDetailsTest : public ::testing::TestWithParam<DetailsCase> {};

TEST_P(FailureDetailsTest, OneLinePerFailureCappedWithACount)
{
    const std::string details = GbkToUtf8(FailureDetails(GetParam().failures, 3));
    std::string expected;
    for (const std::string& line : GetParam().lines) {
        expected += (expected.empty() ? "" : "\r\n") + line;
    }
    EXPECT_EQ(details, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailureDetailsTest,
    ::testing::Values(
        DetailsCase{"none", {}, {}},
        DetailsCase{"page", {{"https://pvp.qq.com/a.shtml", "", Gbk("713 读取数据失败!")}},
                    {"https://pvp.qq.com/a.shtml: 713 读取数据失败!"}},
        DetailsCase{"file", {{"http://game.gtimg.cn/x.jpg", Gbk("王者荣耀\\铁剑.jpg"), "No space left on device"}},
                    {"王者荣耀/铁剑.jpg: No space left on device"}},
        DetailsCase{"no reason", {{"", Gbk("王者荣耀\\Hero"), ""}}, {"王者荣耀/Hero: unknown"}},
        DetailsCase{"at the cap", Many(3), {"图/1: status 500", "图/2: status 500", "图/3: status 500"}},
        DetailsCase{"past the cap", Many(5),
                    {"图/1: status 500", "图/2: status 500", "图/3: status 500", "… and 2 more"}}),
    [](const ::testing::TestParamInfo<DetailsCase>& row) {
        std::string name = row.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

using CompletionNoticeTest = test::DownloadTest;

// Each run's notice lists only what that run lost, and nothing after a good run.
TEST_F(CompletionNoticeTest, DetailsListWhatTheRunLostAndNothingElse)
{
    window.SetChecked(platform::CheckBox::HeroHead);
    DownloadHeroData(window, catalogues, transfers);
    catalog::DownloadItemIcons(window, catalogues, transfers);
    catalog::DownloadMingIcons(window, catalogues, transfers);

    const auto notices = window.Notices();
    ASSERT_EQ(notices.size(), 6U);  // start and completion of each run
    for (std::size_t k = 0; k < notices.size(); k += 2) {
        EXPECT_TRUE(notices[k].details.empty()) << "start notice " << k;
    }
    // 903 has no head picture and item 1104 no icon: the fixture answers 404 there.
    const std::string heroDetails = GbkToUtf8(notices[1].details);
    EXPECT_NE(heroDetails.find("/王者荣耀/HeroHead/老将.jpg: status 404"), std::string::npos) << heroDetails;
    EXPECT_EQ(heroDetails.find("ItemHead"), std::string::npos) << heroDetails;
    EXPECT_EQ(GbkToUtf8(notices[3].details), dir->Path() + "/王者荣耀/ItemHead/无图.jpg: status 404");
    EXPECT_EQ(GbkToUtf8(notices[5].details), "");
    // The notices' texts are as they were.
    EXPECT_EQ(GbkToUtf8(notices[1].mainInstruction), "[英雄资料]下载完成");
}

}  // namespace
}  // namespace qm::download
