#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "app/present/captions.h"
#include "http/routing.h"
#include "tests/download/download_fixture.h"
#include "tests/support/test_runs.h"
#include "text/codepage.h"

namespace qm::download {
namespace {

using download::Kind;
using test::DownloadTest;

std::vector<std::string> Reasons(const transfer::Transfers& transfers)
{
    std::vector<std::string> lines;
    for (const auto& failure : transfers.Failures()) {
        lines.push_back(text::GbkToUtf8(failure.url) + " -> " + failure.path.string());
    }
    return lines;
}

bool Mentions(const std::vector<std::string>& lines, const std::string& part)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != l.npos; });
}

using HeroDownloadTest = DownloadTest;

// The whole program's job over the fixture site: every folder, every file with its
// bytes, and every caption, enable and notice in order, against files kept with the
// tests (QM_UPDATE_EXPECTED=1 rewrites them; review the difference before committing).
TEST_F(HeroDownloadTest, BulkRunWithAllBoxesAndBothIconButtonsGivesTheExpectedTree)
{
    test::TickAll(window);
    test::DownloadHeroData(window, catalogues, transfers);
    test::DownloadItemIcons(window, catalogues, transfers);
    test::DownloadMingIcons(window, catalogues, transfers);

    const auto tree = test::TreeManifest(dir->Path());
    const auto events = test::NormalisedEvents(window);
    if (test::UpdateExpected("bulk_tree.txt", tree) && test::UpdateExpected("bulk_events.txt", events)) {
        GTEST_SKIP() << "expected files rewritten";
    }
    EXPECT_EQ(tree, test::ExpectedLines("bulk_tree.txt"));
    EXPECT_EQ(events, test::ExpectedLines("bulk_events.txt"));

    // The texts, readable.
    EXPECT_EQ(text::GbkToUtf8(FileAt("HeroStory/英雄故事_岩石.txt")),
              "年，岩石出生在山里。\r\n他说：“走吧……”\r\n：不是标点！");
    EXPECT_EQ(text::GbkToUtf8(FileAt("HeroStory/英雄故事_淺嘰.txt")), "战场边缘，病变之躯，啊爱");
    EXPECT_EQ(text::GbkToUtf8(FileAt("HeroHistory/历史上的TA_岩石.txt")), "岩石是一块<b>石头</b>。");
    // The later of two cards named alike, fetched from its address with ")" intact.
    EXPECT_EQ(FileAt("HeroCard/岩石.png"), test::PictureBytes("/card/901(b).png"));
    EXPECT_EQ(FileAt("HeroAudio/岩石/岩石/出发／前进.mp3"), test::PictureBytes("/voice/901/3.mp3"));

    // What did not come is on the run's list, and nothing was written for it.
    const auto failures = Reasons(transfers);
    for (const char* missing : {"heroimg/903/903.jpg", "903-mobileskin-1.jpg", "voice/902/missing.mp3",
                                "herovoice/903.json", "itemimg/1104.jpg"}) {
        EXPECT_TRUE(Mentions(failures, missing)) << missing;
    }
    // A picture answered by an HTML page without "404" counts as present, as the probe
    // decides, but the page is not written under the picture's name.
    EXPECT_FALSE(std::filesystem::exists(dir->Path() + "/王者荣耀/SkinBig/老将_1.jpg"));
    EXPECT_TRUE(Mentions(failures, "903-bigskin-1.jpg"));
}

// Each kind stops at its own first missing number: 淺嘰 has 3 skin heads but 13 posters.
TEST_F(HeroDownloadTest, EachSkinKindStopsAtItsOwnFirstMissingNumber)
{
    window.SetChecked(download::Kind::SkinBig);
    window.SetChecked(download::Kind::SkinHead);
    test::DownloadHeroData(window, catalogues, transfers);
    const auto bulk = Files();

    FreshRunDirectory();
    window.Select(1);
    for (const download::Kind command : {download::Kind::SkinBig, download::Kind::SkinHead}) {
        test::RunSingleHeroCommand(window, catalogues, transfers, command);
    }
    std::set<std::string> single;
    for (const auto& file : Files()) {
        single.insert(file);
    }
    std::set<std::string> bulkOf902;
    for (const auto& file : bulk) {
        if (file.find("淺嘰") != std::string::npos) {
            bulkOf902.insert(file);
        }
    }
    EXPECT_EQ(bulkOf902, single);
    EXPECT_EQ(single.count("SkinBig/淺嘰_12.jpg"), 1U);
    EXPECT_EQ(single.count("SkinBig/淺嘰_13.jpg"), 0U);
    EXPECT_EQ(single.count("SkinHead/淺嘰_3.jpg"), 1U);
    EXPECT_EQ(single.size(), 15U);
}

struct SingleCase {
    download::Kind command;
    int row;
    std::vector<std::string> files;
    std::vector<std::string> captions;
    int lost = 0;  // files the command could not fetch
};

std::string Going(const std::string& name, const std::string& word)
{
    return "【英雄资料下载中】[正在下载(" + name + ")" + word + "]请耐心等待……";
}

std::vector<std::string> Repeat(const std::string& caption, int times, const std::string& last)
{
    std::vector<std::string> captions(static_cast<std::size_t>(times), caption);
    captions.push_back(last);
    return captions;
}

TEST_F(HeroDownloadTest, SingleHeroCommandsWriteTheirFilesAndCaptions)
{
    const SingleCase cases[] = {
        {download::Kind::HeroHead, 0, {"HeroHead/岩石.jpg"}, {Going("岩石", "英雄头像"), "[岩石(英雄头像)]下载完成"}},
        {download::Kind::HeroSkill,
         1,
         {"HeroSkill/淺嘰_1.png", "HeroSkill/淺嘰_2.png", "HeroSkill/淺嘰_4.png", "HeroSkill/淺嘰_5.png"},
         {Going("淺嘰", "技能图标"), "[淺嘰(技能图标)]下载完成"}},
        {download::Kind::SkinBig,
         0,
         {"SkinBig/岩石_1.jpg", "SkinBig/岩石_2.jpg", "SkinBig/岩石_3.jpg", "SkinBig/岩石_4.jpg", "SkinBig/岩石_5.jpg",
          "SkinBig/岩石_6.jpg", "SkinBig/岩石_7.jpg"},
         Repeat(Going("岩石", "皮肤海报"), 7, "[岩石(皮肤海报)]下载完成")},
        {download::Kind::SkinHead,
         1,
         {"SkinHead/淺嘰_1.jpg", "SkinHead/淺嘰_2.jpg", "SkinHead/淺嘰_3.jpg"},
         Repeat(Going("淺嘰", "皮肤头像"), 3, "[淺嘰(皮肤头像)]下载完成")},
        // Its first mobile picture comes as a web page: not saved, and said so at the end.
        {download::Kind::SkinMobile, 2, {}, Repeat(Going("老\"将", "皮肤大图"), 1, "[老\"将(皮肤大图)]下载完成"), 1},
        {download::Kind::HeroHistory,
         0,
         {"HeroHistory/历史上的TA_岩石.txt"},
         {Going("岩石", "英雄历史"), "[岩石(英雄历史)]下载完成"}},
        {download::Kind::HeroHistory, 1, {}, {"【英雄资料下载失败】[(淺嘰)英雄暂无历史信息]"}},
        // The list's cell is used unchanged: the quote stays in the file name.
        {download::Kind::HeroStory,
         2,
         {"HeroStory/英雄故事_老\"将.txt"},
         {Going("老\"将", "英雄故事"), "[老\"将(英雄故事)]下载完成"}},
        {download::Kind::HeroAudio,
         1,
         {"HeroAudio/淺嘰/十三面/病变.mp3"},
         {Going("淺嘰 - 十三面", "英雄语音"), "[淺嘰(英雄皮肤语音)]下载完成"},
         1},  // 无声.mp3 is not on the site
        // No row selected: empty ename and name; the addresses miss, nothing is written.
        {download::Kind::HeroHead, -1, {}, {Going("", "英雄头像"), "[(英雄头像)]下载完成"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(text::GbkToUtf8(present::MenuText(c.command)) + " row " + std::to_string(c.row));
        FreshRunDirectory();
        test::WindowRecorder recorder;
        catalogues = test::LoadCatalogues();
        recorder.Select(c.row);
        test::RunSingleHeroCommand(recorder, catalogues, transfers, c.command);

        EXPECT_EQ(Files(), std::set<std::string>(c.files.begin(), c.files.end()));
        EXPECT_EQ(recorder.Captions(), c.captions);
        const auto events = recorder.Events();
        ASSERT_GE(events.size(), 2U);
        EXPECT_EQ(events.front(), "enable 选择夹1 0");
        // A command that lost files ends with a notice after the control is back.
        const auto notices = recorder.Notices();
        EXPECT_EQ(events[events.size() - 1 - notices.size()], "enable 选择夹1 1");
        ASSERT_EQ(notices.size(), c.lost ? 1U : 0U) << (notices.empty() ? "" : text::GbkToUtf8(notices[0].details));
        if (c.lost) {
            EXPECT_EQ(notices[0].icon, present::NoticeIcon::Refusal);
            EXPECT_EQ(text::GbkToUtf8(notices[0].mainInstruction), c.captions.back());
            EXPECT_EQ(text::GbkToUtf8(notices[0].content),
                      "有 " + std::to_string(c.lost) + " 个文件未能下载，详见详细信息。");
        }
        EXPECT_TRUE(std::filesystem::is_directory(Root() + "/" + std::string(KindName(c.command))));
    }
}

TEST_F(HeroDownloadTest, NothingTickedIsRefusedWithoutAnythingElse)
{
    test::DownloadHeroData(window, catalogues, transfers);
    EXPECT_EQ(window.Events(),
              std::vector<std::string>{
                  "notice -7 英雄资料下载失败 | 下载失败 | 英雄资料下载失败！请选择您需要下载的英雄资料内容！"});
    EXPECT_TRUE(std::filesystem::is_empty(Root()));
}

TEST_F(HeroDownloadTest, OnlyVoicesAndCardsRunNoHeroLoop)
{
    window.SetChecked(download::Kind::HeroAudio);
    window.SetChecked(download::Kind::HeroCard);
    const std::size_t before = Server().RequestCount();
    test::DownloadHeroData(window, catalogues, transfers);

    for (const auto& file : Files()) {
        EXPECT_TRUE(file.rfind("HeroAudio/", 0) == 0 || file.rfind("HeroCard/", 0) == 0) << file;
    }
    EXPECT_EQ(Files().count("HeroCard/老\"将.png"), 1U);  // old title form: the catalogue's name
    EXPECT_EQ(Files().count("HeroAudio/老\"将/"), 0U);
    EXPECT_TRUE(std::filesystem::is_directory(Root() + "/HeroAudio/老\"将"));
    const auto log = Server().RequestLog();
    for (std::size_t i = before; i < log.size(); ++i) {
        EXPECT_EQ(log[i].find("/heroimg/"), std::string::npos) << log[i];
    }
    EXPECT_EQ(test::NormalisedEvents(window).back(),
              "notice -8 下载完成 | [英雄资料]下载完成 | 英雄资料已经下载完成！【本次耗时：Ns】");
}

TEST_F(HeroDownloadTest, EmptyCatalogueStillReportsStartAndEnd)
{
    test::TickAll(window);
    catalog::Catalogues empty;
    test::DownloadHeroData(window, empty, transfers);
    test::DownloadMingIcons(window, empty, transfers);
    const auto events = test::NormalisedEvents(window);
    const std::vector<std::string> expected{
        "status [英雄资料下载中]请耐心等待……",
        "notice -5 英雄资料开始下载 | 开始下载 | "
        "【单击确定即可开始下载】\\r\\n英雄资料已经开始下载！请耐心等待下载完成！",
        "enable 按钮_Hero 0",
    };
    ASSERT_GE(events.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), events.begin()));
    const std::vector<std::string> tail{
        "enable 按钮_Ming 1",
        "status [铭文资料]下载完成  【耗时：Ns】",
        "notice -8 下载完成 | [铭文资料]下载完成 | 铭文资料已经下载完成！【本次耗时：Ns】",
    };
    EXPECT_TRUE(std::equal(tail.rbegin(), tail.rend(), events.rbegin()));
}

TEST_F(HeroDownloadTest, UnreachableServerEndsTheRunAndKeepsEarlierFiles)
{
    std::filesystem::create_directories(Root() + "/HeroHead");
    std::filesystem::create_directories(Root() + "/HeroStory");
    test::WriteFile(Root() + "/HeroHead/岩石.jpg", "earlier");
    test::WriteFile(Root() + "/HeroStory/英雄故事_岩石.txt", "earlier story");

    http::TestRouting nowhere;
    for (const char* host : {"pvp.qq.com", "game.gtimg.cn"}) {
        nowhere.connectTo.push_back(std::string(host) + ":80:127.0.0.1:1");
        nowhere.connectTo.push_back(std::string(host) + ":443:127.0.0.1:1");
    }
    http::SetTestRouting(nowhere);
    test::TickAll(window);
    test::DownloadHeroData(window, catalogues, transfers);
    test::DownloadItemIcons(window, catalogues, transfers);

    // Stories whose pages did not come are failures, not empty files.
    EXPECT_EQ(Files(), (std::set<std::string>{"HeroHead/岩石.jpg", "HeroStory/英雄故事_岩石.txt"}));
    EXPECT_EQ(FileAt("HeroHead/岩石.jpg"), "earlier");
    EXPECT_EQ(FileAt("HeroStory/英雄故事_岩石.txt"), "earlier story");
    EXPECT_TRUE(Mentions(Reasons(transfers), "英雄故事_淺嘰.txt"));
    // Probes without answer count as present: all 12 numbers of each kind were tried.
    EXPECT_TRUE(Mentions(Reasons(transfers), "903-smallskin-12.jpg"));
    EXPECT_EQ(test::NormalisedEvents(window).back(),
              "notice -8 下载完成 | [装备资料]下载完成 | 装备资料已经下载完成！【本次耗时：Ns】");
    EXPECT_TRUE(window.IsEnabled(present::Control::按钮_Hero));
    EXPECT_TRUE(window.IsEnabled(present::Control::按钮_Item));
}

// A window closed mid-run asks the worker to stop: no file is started after that, and
// the run still ends normally.
class StoppingWindow : public test::WindowRecorder {
public:
    explicit StoppingWindow(std::stop_source source)
        : source_(std::move(source))
    {
    }
    void SetStatus(const text::Text& caption) override
    {
        WindowRecorder::SetStatus(caption);
        if (Captions().size() == 3) {
            source_.request_stop();
        }
    }

private:
    std::stop_source source_;
};

TEST_F(HeroDownloadTest, StopEndsTheRunBetweenFiles)
{
    std::stop_source stop;
    StoppingWindow stopping(stop);
    catalogues = test::LoadCatalogues();
    stopping.SetChecked(download::Kind::SkinBig);
    test::DownloadHeroData(stopping, catalogues, transfers, stop.get_token());
    // Start caption, then posters 1 and 2; the stop came with the second poster's caption.
    EXPECT_EQ(Files(), (std::set<std::string>{"SkinBig/岩石_1.jpg", "SkinBig/岩石_2.jpg"}));
    EXPECT_EQ(stopping.Notices().size(), 2U);
}

}  // namespace
}  // namespace qm::download
