#include "download/hero_download.h"

#include <string>
#include <utility>
#include <vector>

#include "download/failure_details.h"
#include "download/hero_cards.h"
#include "download/hero_images.h"
#include "download/hero_texts.h"
#include "download/hero_voices.h"
#include "text/codepage.h"
#include "text/gbk.h"

namespace qm::download {
namespace {

using platform::CheckBox;
using platform::Control;
using platform::NoticeIcon;
using platform::WindowInterface;
using text::Gbk;

// The hero list's cells that single commands read.
constexpr int EnameColumn = 2;
constexpr int CnameColumn = 4;

void RunHeroLoop(RunContext& run, const HeroDataPlan& plan)
{
    std::vector<SkinKind> skinKinds;
    if (plan.SkinBig) {
        skinKinds.push_back(SkinKind::SkinBig);
    }
    if (plan.SkinMobile) {
        skinKinds.push_back(SkinKind::SkinMobile);
    }
    if (plan.SkinHead) {
        skinKinds.push_back(SkinKind::SkinHead);
    }
    const std::int32_t n = run.catalogues.HeroCount;
    auto heroAt = [&run](std::int32_t k) {
        const std::string element = "data[" + std::to_string(k) + "].";
        HeroRef hero;
        hero.ename = run.catalogues.HeroJson.GetValue(element + "ename");
        hero.cname = text::GbkReplaceAll(run.catalogues.HeroJson.GetValue(element + "cname"), "\"", "");
        return hero;
    };
    // The steps wait for each page and picture in turn; asking early for the next hero's
    // keeps the connections busy meanwhile. What is written does not change.
    if (plan.HeroHistory || plan.HeroStory) {
        std::vector<Text> pages;
        for (std::int32_t k = 0; k < n; ++k) {
            pages.push_back(DetailPageUrl(run.catalogues.HeroJson.GetValue("data[" + std::to_string(k) + "].ename")));
        }
        run.transfers.PrefetchText(pages);
    }
    auto picturesOf = [&](const HeroRef& hero) {
        std::vector<Picture> pictures = SkinPictures(hero, skinKinds);
        if (plan.HeroSkill) {
            const std::vector<Picture> icons = SkillIconPictures(hero);
            pictures.insert(pictures.end(), icons.begin(), icons.end());
        }
        return pictures;
    };
    // Each hero's own steps ask for its pictures; the loop asks for the next hero's.
    HeroRef next = n > 0 ? heroAt(0) : HeroRef{};
    for (std::int32_t k = 0; k < n && !run.Stopped(); ++k) {
        const HeroRef hero = std::move(next);
        if (k + 1 < n) {
            next = heroAt(k + 1);
            run.transfers.Prefetch(picturesOf(next));
        }
        if (plan.HeroHead) {
            DownloadHeroHead(run, hero, StepForm::Bulk);
        }
        if (plan.HeroHistory && !run.Stopped()) {
            DownloadHeroHistory(run, hero, StepForm::Bulk);
        }
        if (plan.HeroStory && !run.Stopped()) {
            DownloadHeroStory(run, hero, StepForm::Bulk);
        }
        if (!skinKinds.empty() && !run.Stopped()) {
            DownloadHeroSkins(run, hero, skinKinds, StepForm::Bulk);
        }
        if (plan.HeroSkill && !run.Stopped()) {
            DownloadSkillIcons(run, hero, StepForm::Bulk);
        }
    }
}

struct CommandInfo {
    HeroCommand command;
    const char* menuText;  // UTF-8 source text
    const char* folder;
};

constexpr std::array<CommandInfo, 8> CommandTable{{
    {HeroCommand::Head, "下载英雄头像", "\\HeroHead"},
    {HeroCommand::Skill, "下载技能图标", "\\HeroSkill"},
    {HeroCommand::SkinBig, "下载皮肤海报", "\\SkinBig"},
    {HeroCommand::SkinHead, "下载皮肤头像", "\\SkinHead"},
    {HeroCommand::SkinMobile, "下载皮肤大图", "\\SkinMobile"},
    {HeroCommand::History, "下载英雄历史", "\\HeroHistory"},
    {HeroCommand::Story, "下载英雄故事", "\\HeroStory"},
    {HeroCommand::Voices, "下载英雄皮肤语音", "\\HeroAudio"},
}};

const CommandInfo& InfoOf(HeroCommand command)
{
    return CommandTable[static_cast<std::size_t>(command)];
}

}  // namespace

bool HeroDataPlan::AnyTicked() const
{
    return HeroAudio || HeroCard || AnyPerHero();
}

bool HeroDataPlan::AnyPerHero() const
{
    return HeroHead || SkinBig || SkinMobile || SkinHead || HeroHistory || HeroSkill || HeroStory;
}

std::optional<HeroDataPlan> BeginHeroData(WindowInterface& window)
{
    HeroDataPlan plan;
    plan.HeroHead = window.IsChecked(CheckBox::HeroHead);
    plan.HeroAudio = window.IsChecked(CheckBox::HeroAudio);
    plan.SkinBig = window.IsChecked(CheckBox::SkinBig);
    plan.SkinMobile = window.IsChecked(CheckBox::SkinMobile);
    plan.SkinHead = window.IsChecked(CheckBox::SkinHead);
    plan.HeroHistory = window.IsChecked(CheckBox::HeroHistory);
    plan.HeroSkill = window.IsChecked(CheckBox::HeroSkill);
    plan.HeroStory = window.IsChecked(CheckBox::HeroStory);
    plan.HeroCard = window.IsChecked(CheckBox::HeroCard);
    if (!plan.AnyTicked()) {
        window.ShowNotice(Gbk("下载失败"), Gbk("英雄资料下载失败"), Gbk("英雄资料下载失败！请选择您需要下载的英雄资料内容！"),
                          NoticeIcon::Refusal);
        return std::nullopt;
    }
    window.SetStatus(Gbk("[英雄资料下载中]请耐心等待……"));
    window.ShowNotice(Gbk("开始下载"), Gbk("英雄资料开始下载"),
                      Gbk("【单击确定即可开始下载】\r\n英雄资料已经开始下载！请耐心等待下载完成！"), NoticeIcon::Start);
    window.SetEnabled(Control::按钮_Hero, false);
    plan.start = platform::CurrentTime();
    return plan;
}

void RunHeroData(RunContext& run, const HeroDataPlan& plan)
{
    // All eight, whatever is ticked; HeroCard is the card step's own.
    for (const char* folder : {"\\HeroHead", "\\HeroAudio", "\\HeroSkill", "\\HeroStory", "\\HeroHistory", "\\SkinBig",
                               "\\SkinHead", "\\SkinMobile"}) {
        run.transfers.CreateFolder(OutputPath(folder));
    }
    if (plan.HeroAudio && !run.Stopped()) {
        DownloadAllHeroVoices(run);
    }
    if (plan.HeroCard && !run.Stopped()) {
        DownloadHeroCards(run);
    }
    if (plan.AnyPerHero()) {
        RunHeroLoop(run, plan);
    }
    run.transfers.Finish();
}

void EndHeroData(WindowInterface& window, const HeroDataPlan& plan, const std::vector<TransferFailure>& failures)
{
    window.SetEnabled(Control::按钮_Hero, true);
    window.SetStatus(Gbk("[英雄资料]下载完成  【本次耗时：") + std::to_string(platform::SecondsSince(plan.start)) + "s"
                     + Gbk("】"));
    window.ShowNotice(Gbk("[英雄资料]下载完成"), Gbk("下载完成"),
                      Gbk("英雄资料已经下载完成！【本次耗时：") + std::to_string(platform::SecondsSince(plan.start)) + "s"
                          + Gbk("】"),
                      NoticeIcon::Done, FailureDetails(failures));
}

void DownloadHeroData(WindowInterface& window, const catalog::Catalogues& catalogues, Transfers& transfers,
                      std::stop_token stop)
{
    const std::optional<HeroDataPlan> plan = BeginHeroData(window);
    if (!plan) {
        return;
    }
    const std::size_t before = transfers.Failures().size();
    RunContext run{window, transfers, catalogues, std::move(stop)};
    RunHeroData(run, *plan);
    EndHeroData(window, *plan, FailuresSince(transfers, before));
}

Text MenuText(HeroCommand command)
{
    return Gbk(InfoOf(command).menuText);
}

Text CommandFolder(HeroCommand command)
{
    return InfoOf(command).folder;
}

SingleHeroPlan BeginSingleHero(WindowInterface& window, HeroCommand command)
{
    SingleHeroPlan plan;
    plan.command = command;
    const auto list = platform::ReportList::超级列表框_Hero;
    const int row = window.SelectedRow(list);
    plan.hero.cname = window.GetCell(list, row, CnameColumn);
    plan.hero.ename = window.GetCell(list, row, EnameColumn);
    window.SetEnabled(Control::选择夹1, false);
    return plan;
}

void RunSingleHero(RunContext& run, const SingleHeroPlan& plan)
{
    run.transfers.CreateFolder(OutputPath(CommandFolder(plan.command)));
    const HeroRef& hero = plan.hero;
    switch (plan.command) {
    case HeroCommand::Head:
        DownloadHeroHead(run, hero, StepForm::Single);
        break;
    case HeroCommand::Skill:
        DownloadSkillIcons(run, hero, StepForm::Single);
        break;
    case HeroCommand::SkinBig:
        DownloadHeroSkins(run, hero, {SkinKind::SkinBig}, StepForm::Single);
        break;
    case HeroCommand::SkinHead:
        DownloadHeroSkins(run, hero, {SkinKind::SkinHead}, StepForm::Single);
        break;
    case HeroCommand::SkinMobile:
        DownloadHeroSkins(run, hero, {SkinKind::SkinMobile}, StepForm::Single);
        break;
    case HeroCommand::History:
        DownloadHeroHistory(run, hero, StepForm::Single);
        break;
    case HeroCommand::Story:
        DownloadHeroStory(run, hero, StepForm::Single);
        break;
    case HeroCommand::Voices:
        DownloadHeroVoices(run, hero);
        break;
    }
    run.transfers.Finish();
}

void EndSingleHero(WindowInterface& window, const SingleHeroPlan&)
{
    window.SetEnabled(Control::选择夹1, true);
}

void RunSingleHeroCommand(WindowInterface& window, const catalog::Catalogues& catalogues, Transfers& transfers,
                          HeroCommand command, std::stop_token stop)
{
    const SingleHeroPlan plan = BeginSingleHero(window, command);
    RunContext run{window, transfers, catalogues, std::move(stop)};
    RunSingleHero(run, plan);
    EndSingleHero(window, plan);
}

}  // namespace qm::download
