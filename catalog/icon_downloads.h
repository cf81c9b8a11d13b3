#pragma once

#include <stop_token>
#include <vector>

#include "platform/clock.h"
#include "platform/window_interface.h"
#include "catalog/catalogues.h"
#include "transfer/transfers.h"

namespace qm::catalog {

// The icons of every item (ItemHead\<item_name>.jpg) or inscription
// (MingHead\<ming_name>.png) of the catalogue loaded at start-up.
enum class IconSet { Items, Mings };

struct IconPlan {
    IconSet set = IconSet::Items;
    platform::Moment start{};
};

// Like the hero downloads, a run is three parts: Begin on the window's thread (start
// caption and notice, the button disabled, the start time), Run on one worker thread
// (folder and icons, no caption), End on the window's thread after it (the button
// enabled, completion caption and notice).
IconPlan BeginIconDownload(platform::WindowInterface& window, IconSet set);
void RunIconDownload(const Catalogues& catalogues, transfer::Transfers& transfers, const IconPlan& plan,
                     std::stop_token stop = {});
// What could not be fetched or written goes into the completion notice's details.
void EndIconDownload(platform::WindowInterface& window, const IconPlan& plan,
                     const std::vector<transfer::TransferFailure>& failures = {});

// The three in order on the calling thread: 按钮_Item and 按钮_Ming.
void DownloadItemIcons(platform::WindowInterface& window, const Catalogues& catalogues,
                       transfer::Transfers& transfers, std::stop_token stop = {});
void DownloadMingIcons(platform::WindowInterface& window, const Catalogues& catalogues,
                       transfer::Transfers& transfers, std::stop_token stop = {});

}  // namespace qm::catalog
