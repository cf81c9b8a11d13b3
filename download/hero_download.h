#pragma once

#include <array>
#include <optional>
#include <stop_token>
#include <vector>

#include "platform/clock.h"
#include "platform/window_interface.h"
#include "catalog/catalogues.h"
#include "download/hero_ref.h"
#include "download/run_context.h"
#include "transfer/transfers.h"

namespace qm::download {

// A run is three parts so that the window can keep working while the files come:
//   Begin... on the window's thread: reads the ticks or the selection, shows the
//     notices, disables the control; returns the plan (nothing when refused);
//   Run...   on one worker thread: folders, files and progress captions;
//   End...   on the window's thread after the worker: enables the control again, the
//     completion caption and notice.
// The plain routines (DownloadHeroData, RunSingleHeroCommand) run the three in order on
// the calling thread.

// The nine boxes as they were ticked when the run started.
struct HeroDataPlan {
    bool HeroHead = false;
    bool HeroSkill = false;
    bool HeroAudio = false;
    bool SkinBig = false;
    bool SkinHead = false;
    bool SkinMobile = false;
    bool HeroHistory = false;
    bool HeroStory = false;
    bool HeroCard = false;
    platform::Moment start{};

    bool AnyTicked() const;
    // Whether any of the kinds fetched per hero is ticked.
    bool AnyPerHero() const;
};

// Refuses with a notice when nothing is ticked (and returns nothing); otherwise the start
// caption and notice, 按钮_Hero disabled, the start time taken.
std::optional<HeroDataPlan> BeginHeroData(platform::WindowInterface& window);
// The eight folders, then voices and cards once, then every hero of the catalogue.
void RunHeroData(RunContext& run, const HeroDataPlan& plan);
// 按钮_Hero enabled, the completion caption and notice with the seconds taken; what
// could not be fetched or written goes into the notice's details.
void EndHeroData(platform::WindowInterface& window, const HeroDataPlan& plan,
                 const std::vector<TransferFailure>& failures = {});

void DownloadHeroData(platform::WindowInterface& window, const catalog::Catalogues& catalogues,
                      Transfers& transfers, std::stop_token stop = {});

// The eight commands of the hero list's menu, in menu order.
enum class HeroCommand { Head, Skill, SkinBig, SkinHead, SkinMobile, History, Story, Voices };
inline constexpr std::array<HeroCommand, 8> HeroCommands{HeroCommand::Head,       HeroCommand::Skill,
                                                         HeroCommand::SkinBig,    HeroCommand::SkinHead,
                                                         HeroCommand::SkinMobile, HeroCommand::History,
                                                         HeroCommand::Story,      HeroCommand::Voices};

// The menu text ("下载英雄头像", ...) and the folder below OutputRoot ("\\HeroHead", ...).
Text MenuText(HeroCommand command);
Text CommandFolder(HeroCommand command);

struct SingleHeroPlan {
    HeroCommand command = HeroCommand::Head;
    HeroRef hero;  // from the selected row, unchanged; empty when no row is selected
};

// Reads the selected hero (英雄ID and 英雄名称 cells) and disables 选择夹1.
SingleHeroPlan BeginSingleHero(platform::WindowInterface& window, HeroCommand command);
// Creates the command's folder and runs its step in the single form.
void RunSingleHero(RunContext& run, const SingleHeroPlan& plan);
// Enables 选择夹1 again.
void EndSingleHero(platform::WindowInterface& window, const SingleHeroPlan& plan);

void RunSingleHeroCommand(platform::WindowInterface& window, const catalog::Catalogues& catalogues,
                          Transfers& transfers, HeroCommand command, std::stop_token stop = {});

}  // namespace qm::download
