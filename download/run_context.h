#pragma once

#include <stop_token>

#include "platform/window_interface.h"
#include "catalog/catalogues.h"
#include "transfer/transfers.h"

namespace qm::download {

// The steps speak of the seam's values by their plain names.
using transfer::FetchedText;
using transfer::Picture;
using transfer::TransferFailure;
using transfer::Transfers;
using text::Text;
using text::Bytes;

// What every step of a run works with. The worker holds it; the window is used only
// through its thread-safe calls (SetStatus, SetEnabled). The stop token is checked
// between files: closing the window asks the run to stop and it ends soon after.
struct RunContext {
    platform::WindowInterface& window;
    Transfers& transfers;
    const catalog::Catalogues& catalogues;
    std::stop_token stop;

    bool Stopped() const { return stop.stop_requested(); }
};

}  // namespace qm::download
