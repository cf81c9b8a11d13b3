#pragma once

#include "catalog/catalogues.h"
#include "download/run_context.h"
#include "download/run_request.h"

namespace qm::download {

// The hero data of every hero for the ticked kinds: the eight folders, then voices and
// cards once, then every hero of the catalogue (head, history, story, skins, skill icons).
void RunHeroData(RunContext& run, KindSet ticked);

// One kind for one hero, as the hero menu asks: the kind's folder, then its step in the
// single form. The hero is taken as the list shows it.
void RunSingleHero(RunContext& run, Kind kind, const catalog::Hero& hero);

}  // namespace qm::download
