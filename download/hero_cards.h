#pragma once

#include "download/run_context.h"

namespace qm::download {

// Every card that the site's card list names, as HeroCard\<hero name>.png; the name is
// the one HeroNameFor gives. Runs once per bulk run, before the hero loop.
void DownloadHeroCards(RunContext& run);

}  // namespace qm::download
