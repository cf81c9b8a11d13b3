#pragma once

#include <vector>

#include "download/hero_ref.h"
#include "download/run_context.h"
#include "download/run_request.h"

namespace qm::download {

// The highest skin number tried; the site has no index of a hero's skins.
inline constexpr int MaxSkinNumber = 12;
inline constexpr int SkillIconCount = 5;

// The head picture, saved as HeroHead\<cname>.jpg; no probe.
void DownloadHeroHead(RunContext& run, const HeroRef& hero, StepForm form);

// Skin pictures 1 to 12 of each given kind (table order, each kind at most once). Each
// kind stops at its own first missing number, so ticking more kinds never changes the
// files of one kind.
void DownloadHeroSkins(RunContext& run, const HeroRef& hero, const std::vector<Kind>& kinds, StepForm form);

// Skill icons 1 to 5; a missing number is skipped, the others still come.
void DownloadSkillIcons(RunContext& run, const HeroRef& hero, StepForm form);

// Every picture the two steps above may ask for, for asking early.
std::vector<Picture> SkinPictures(const HeroRef& hero, const std::vector<Kind>& kinds);
std::vector<Picture> SkillIconPictures(const HeroRef& hero);
// The hero's head: downloaded, not probed, but asked for ahead like the pictures.
Picture HeroHeadPicture(const HeroRef& hero);

}  // namespace qm::download
