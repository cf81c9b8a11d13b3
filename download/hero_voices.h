#pragma once

#include "download/hero_ref.h"
#include "download/run_context.h"

namespace qm::download {

// The voice lines of every hero of the site's hero list, as
// HeroAudio\<hero name>\<skin name>\<line text>.mp3, the hero name as HeroNameFor gives
// it. Runs once per bulk run, before the hero loop, after HeroAudio was created.
void DownloadAllHeroVoices(RunContext& run);

// The same for one hero, named by its cname; the single command's body.
void DownloadHeroVoices(RunContext& run, const HeroRef& hero);

}  // namespace qm::download
