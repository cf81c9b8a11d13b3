#pragma once

#include "download/run_context.h"
#include "download/run_request.h"

namespace qm::download {

// The icons of every item (ItemHead\<item_name>.jpg, kind ItemHead) or inscription
// (MingHead\<ming_name>.png, kind MingHead) of the catalogue loaded at start-up. No
// progress per icon: the run's start and end say all.
void DownloadIcons(RunContext& run, Kind kind);

// When the run that follows is an icon run, says which icons it will ask for, so that
// they come while this run's last files still do. Called once the run's own pictures are
// asked for early: they go first.
void AskAheadForNextRun(RunContext& run);

}  // namespace qm::download
