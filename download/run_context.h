#pragma once

#include <span>
#include <stop_token>

#include "catalog/catalogues.h"
#include "download/run_reporter.h"
#include "download/run_request.h"
#include "transfer/transfers.h"

namespace qm::download {

// The steps speak of the seam's values by their plain names.
using text::Bytes;
using text::Text;
using transfer::FetchedText;
using transfer::Picture;
using transfer::Transfers;

// What every step of a run works with, on the run's worker. The stop token is checked
// between files: a stop request ends the run soon after.
struct RunContext {
    RunReporter& report;
    Transfers& transfers;
    const catalog::Catalogues& catalogues;
    std::stop_token stop;
    // The runs that follow on the same transfers, the next first.
    std::span<const RunRequest> following;

    bool Stopped() const { return stop.stop_requested(); }
};

}  // namespace qm::download
