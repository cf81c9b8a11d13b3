#pragma once

#include "download/run_context.h"
#include "download/run_request.h"

namespace qm::download {

// The icons of every item (ItemHead\<item_name>.jpg, kind ItemHead) or inscription
// (MingHead\<ming_name>.png, kind MingHead) of the catalogue loaded at start-up. No
// progress per icon: the run's start and end say all.
void DownloadIcons(RunContext& run, Kind kind);

// For each icon run among those that follow, says which icons it will ask for, so that
// they come among this run's files rather than after them. Called once the run's own
// pictures are asked for early, so that they are known first.
void AskAheadForLaterRuns(RunContext& run);

}  // namespace qm::download
