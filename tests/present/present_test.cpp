#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "app/present/captions.h"
#include "app/present/presenter.h"
#include "app/present/run_progress.h"
#include "tests/support/recording_window.h"
#include "text/codepage.h"

namespace qm::present {
namespace {

using download::Kind;
using download::RunRequest;
using text::Gbk;
using text::GbkToUtf8;
using transfer::FileOutcome;
using transfer::FileStatus;

FileOutcome Failure(std::string url, std::string path, std::string reason)
{
    return FileOutcome{FileStatus::Failed, path, std::move(url), std::move(reason), 0};
}

TEST(Captions, HaveTheirFixedForms)
{
    EXPECT_EQ(GbkToUtf8(InProgressCaption(Gbk("岩石"), Gbk("英雄头像"))),
              "【英雄资料下载中】[正在下载(岩石)英雄头像]请耐心等待……");
    EXPECT_EQ(GbkToUtf8(DoneCaption(Gbk("岩石"), Gbk("皮肤海报"))), "[岩石(皮肤海报)]下载完成");
    // Voices go by one word while they run and another when the command is done.
    EXPECT_EQ(GbkToUtf8(ProgressWord(Kind::HeroAudio)), "英雄语音");
    EXPECT_EQ(GbkToUtf8(DoneWord(Kind::HeroAudio)), "英雄皮肤语音");
    std::vector<std::string> menu;
    for (const Kind kind : download::SingleHeroKinds) {
        menu.push_back(GbkToUtf8(MenuText(kind)));
    }
    EXPECT_EQ(menu, (std::vector<std::string>{"下载英雄头像", "下载技能图标", "下载皮肤海报", "下载皮肤头像",
                                              "下载皮肤大图", "下载英雄历史", "下载英雄故事", "下载英雄皮肤语音"}));
}

std::vector<FileOutcome> Many(int count)
{
    std::vector<FileOutcome> failures;
    for (int k = 1; k <= count; ++k) {
        failures.push_back(Failure("https://game.gtimg.cn/" + std::to_string(k) + ".jpg", "图/" + std::to_string(k),
                                   "服务器答复 500"));
    }
    return failures;
}

struct DetailsCase {
    const char* name;
    std::vector<FileOutcome> failures;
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
        DetailsCase{"page",
                    {Failure("https://pvp.qq.com/a.shtml", "", "713 读取数据失败!")},
                    {"https://pvp.qq.com/a.shtml: 713 读取数据失败!"}},
        DetailsCase{"file",
                    {Failure("http://game.gtimg.cn/x.jpg", "王者荣耀/铁剑.jpg", "No space left on device")},
                    {"王者荣耀/铁剑.jpg: No space left on device"}},
        DetailsCase{"no reason", {Failure("", "王者荣耀/Hero", "")}, {"王者荣耀/Hero: 原因不明"}},
        // Reasons are UTF-8, a path in them as it is on disk.
        DetailsCase{"a path in the reason",
                    {Failure("", "王者荣耀/HeroAudio/岩石/a.mp3", "HeroAudio/岩石 是链接，不是文件夹")},
                    {"王者荣耀/HeroAudio/岩石/a.mp3: HeroAudio/岩石 是链接，不是文件夹"}},
        DetailsCase{"at the cap", Many(3), {"图/1: 服务器答复 500", "图/2: 服务器答复 500", "图/3: 服务器答复 500"}},
        DetailsCase{"past the cap",
                    Many(5),
                    {"图/1: 服务器答复 500", "图/2: 服务器答复 500", "图/3: 服务器答复 500", "……另有 2 项"}}),
    [](const ::testing::TestParamInfo<DetailsCase>& row) {
        std::string name = row.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

// A single command ends with its done caption; one that lost files then says so in a
// notice with the red banner and the lost files in its details, a good one says nothing.
TEST(Presenter, SingleCommandThatLostFilesEndsWithANotice)
{
    for (const std::size_t lost : {std::size_t{0}, std::size_t{2}}) {
        SCOPED_TRACE(lost);
        test::WindowRecorder window;
        Presenter presenter(window);
        catalog::Hero hero;
        hero.ename = "901";
        hero.cname = Gbk("岩石");
        const RunRequest request = RunRequest::SingleHero(Kind::HeroAudio, hero);
        presenter.OnRunStarted({request});
        presenter.OnStep({Kind::HeroAudio, hero.cname, download::StepStage::Done});
        download::RunFinished finished;
        finished.request = request;
        finished.failures = Many(static_cast<int>(lost));
        presenter.OnRunFinished(finished);

        std::vector<std::string> expected{"enable 选择夹1 0", "status [岩石(英雄皮肤语音)]下载完成",
                                          "enable 选择夹1 1"};
        if (lost > 0) {
            expected.push_back(
                "notice -7 下载完成 | [岩石(英雄皮肤语音)]下载完成 | 有 2 个文件未能下载，详见详细信息。");
        }
        EXPECT_EQ(window.Events(), expected);
        if (lost > 0) {
            EXPECT_EQ(GbkToUtf8(window.Notices().at(0).details), "图/1: 服务器答复 500\r\n图/2: 服务器答复 500");
        }
    }
}

// A bulk or icon run that ran to its end and wrote files offers the output folder in its
// completion notice; a run that wrote nothing, was stopped, or was one hero's command
// does not.
TEST(Presenter, CompletionOffersTheFolderOnlyWhenFilesWereWritten)
{
    catalog::Hero hero;
    hero.ename = "901";
    hero.cname = Gbk("岩石");
    struct Case {
        const char* name;
        RunRequest request;
        std::size_t written;
        bool stopped;
        bool offered;
    };
    const Case cases[] = {
        {"heroes", RunRequest::HeroData({Kind::HeroHead}), 3, false, true},
        {"items", RunRequest::Icons(Kind::ItemHead), 1, false, true},
        {"all kept or failed", RunRequest::HeroData({Kind::HeroHead}), 0, false, false},
        {"stopped", RunRequest::Icons(Kind::MingHead), 2, true, false},
        {"one hero", RunRequest::SingleHero(Kind::HeroHead, hero), 1, false, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        download::RunFinished finished;
        finished.request = row.request;
        finished.written = row.written;
        finished.stopped = row.stopped;
        finished.failures = Many(1);  // a single command then ends with a notice too
        EXPECT_EQ(OffersOutputFolder(finished), row.offered);
        test::WindowRecorder window;
        Presenter(window).OnRunFinished(finished);
        ASSERT_EQ(window.Notices().size(), 1U);
        EXPECT_EQ(window.Notices()[0].offer, row.offered ? NoticeOffer::OpenOutputFolder : NoticeOffer::Nothing);
    }
}

TEST(RunProgress, NumbersSizesAndDurationsReadAsUsersWrite)
{
    EXPECT_EQ(GroupedNumber(0), "0");
    EXPECT_EQ(GroupedNumber(11291), "11,291");
    EXPECT_EQ(GroupedNumber(1234567), "1,234,567");
    const std::pair<std::uint64_t, std::string> sizes[] = {
        {512, "512 B"},          {30 * 1024, "30.0 KB"}, {512ull << 20, "512 MB"},
        {1589137899, "1.48 GB"}, {12897484, "12.3 MB"},
    };
    for (const auto& [bytes, shown] : sizes) {
        EXPECT_EQ(ByteSize(bytes), shown) << bytes;
    }
    EXPECT_EQ(GbkToUtf8(Duration(56)), "56 秒");
    EXPECT_EQ(GbkToUtf8(Duration(80)), "1 分 20 秒");
    EXPECT_EQ(GbkToUtf8(Duration(7500)), "2 小时 5 分");
}

// Done of known, bytes, rate, an estimate only once there is something to go by,
// failures; the summary stays after the run.
TEST(RunProgress, LineDuringARunAndSummaryAfter)
{
    RunProgress progress;
    progress.OnRunStarted({RunRequest::HeroData({Kind::HeroHead})});
    const platform::Moment start = platform::CurrentTime();
    progress.OnFilesKnown(40);
    progress.OnFile({FileStatus::Written, "a.jpg", "", "", 3 << 20});
    EXPECT_EQ(GbkToUtf8(progress.Line(start + std::chrono::milliseconds(1100))),
              "已完成 1 / 40 个文件 · 3.00 MB · 2.73 MB/s · 失败 0");
    for (int k = 0; k < 9; ++k) {
        progress.OnFile({FileStatus::Written, "b.jpg", "", "", 1 << 20});
    }
    progress.OnFile(Failure("http://x/y.jpg", "y.jpg", "服务器答复 404"));
    EXPECT_EQ(progress.Percent(), 27);
    // 11 files in 22 s: the 29 left take about 58 s.
    EXPECT_EQ(GbkToUtf8(progress.Line(start + std::chrono::seconds(22))),
              "已完成 11 / 40 个文件 · 12.0 MB · 559 KB/s · 剩余约 58 秒 · 失败 1");
    EXPECT_TRUE(progress.Running());
    download::RunFinished finished;
    finished.start = start;
    progress.OnRunFinished(finished);
    EXPECT_FALSE(progress.Running());
    EXPECT_EQ(GbkToUtf8(progress.Summary()), "上次：11 个文件，12.0 MB，用时 0 秒，失败 1");
}

// The share a bar shows holds while more files become known, moves on once the files
// done pass it, and the window's line leaves the failures to their own button.
TEST(RunProgress, ShareNeverFallsAsMoreFilesBecomeKnown)
{
    RunProgress progress;
    progress.OnRunStarted({RunRequest::HeroData({Kind::HeroHead})});
    EXPECT_EQ(progress.Parts(1000), 0);
    struct Event {
        int known;  // -1: a file settled instead
        int thousandths;
    };
    const Event events[] = {{4, 0},    {-1, 250}, {-1, 500}, {10, 500}, {-1, 500}, {-1, 500},
                            {-1, 500}, {-1, 600}, {9, 666},  {-1, 777}, {-1, 888}, {-1, 1000}};
    for (const Event& event : events) {
        if (event.known >= 0) {
            progress.OnFilesKnown(static_cast<std::size_t>(event.known));
        } else {
            progress.OnFile({FileStatus::Written, "a.jpg", "", "", 1});
        }
        EXPECT_EQ(progress.Parts(1000), event.thousandths) << progress.Done() << " of " << progress.Known();
    }
    EXPECT_EQ(progress.Percent(), 100);
    progress.OnFile(Failure("http://x/y.jpg", "y.jpg", "status 404"));
    const platform::Moment now = platform::CurrentTime();
    EXPECT_EQ(GbkToUtf8(progress.Line(now, false)).find("失败"), std::string::npos);
    download::RunFinished finished;
    finished.start = now;
    finished.stopped = true;
    progress.OnRunFinished(finished);
    EXPECT_EQ(GbkToUtf8(progress.Summary(false)), "上次：10 个文件，9 B，用时 0 秒（已停止）");
    EXPECT_EQ(GbkToUtf8(progress.Summary()), "上次：10 个文件，9 B，用时 0 秒，失败 1（已停止）");
    // The next run starts from nothing.
    progress.OnRunStarted({RunRequest::HeroData({Kind::HeroHead})});
    EXPECT_EQ(progress.Parts(1000), 0);
}

}  // namespace
}  // namespace qm::present
