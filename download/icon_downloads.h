#pragma once

#include "download/run_context.h"
#include "download/run_request.h"

namespace qm::download {

// The icons of every item (ItemHead\<item_name>.jpg, kind ItemHead) or inscription
// (MingHead\<ming_name>.png, kind MingHead) of the catalogue loaded at start-up. No
// progress per icon: the run's start and end say all.
void DownloadIcons(RunContext& run, Kind kind);

}  // namespace qm::download
