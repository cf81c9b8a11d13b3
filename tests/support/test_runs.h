#pragma once

#include <stop_token>

#include "catalog/catalogues.h"
#include "download/run_request.h"
#include "tests/support/recording_window.h"
#include "transfer/transfers.h"

namespace qm::test {

// The window's runs without the window: what the recorder has ticked or selected becomes
// the request, and the run is presented on the recorder as the window presents it.
void DownloadHeroData(WindowRecorder& window, const catalog::Catalogues& catalogues, transfer::Transfers& transfers,
                      std::stop_token stop = {});
// The hero menu's command for `kind` on the selected row (an empty hero without one).
void RunSingleHeroCommand(WindowRecorder& window, const catalog::Catalogues& catalogues, transfer::Transfers& transfers,
                          download::Kind kind, std::stop_token stop = {});
void DownloadItemIcons(WindowRecorder& window, const catalog::Catalogues& catalogues, transfer::Transfers& transfers,
                       std::stop_token stop = {});
void DownloadMingIcons(WindowRecorder& window, const catalog::Catalogues& catalogues, transfer::Transfers& transfers,
                       std::stop_token stop = {});
// The hero data for what is ticked, then the item and the inscription icons, on the same
// transfers, as the terminal's download of every kind runs them.
void DownloadEverything(WindowRecorder& window, const catalog::Catalogues& catalogues, transfer::Transfers& transfers,
                        std::stop_token stop = {});

}  // namespace qm::test
