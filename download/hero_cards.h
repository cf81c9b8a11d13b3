#pragma once

#include "download/run_context.h"

namespace qm::download {

// The card list as a JSON text: the "createList(" wrapper and the ")" that closes it
// removed, nothing else touched. A text without the wrapper is returned as it is.
Text UnwrapCardList(const Text& listText);

// Every card that the site's card list names, as HeroCard\<hero name>.png; the name is
// the one HeroNameFor gives. Runs once per bulk run, before the hero loop.
void DownloadHeroCards(RunContext& run);

}  // namespace qm::download
