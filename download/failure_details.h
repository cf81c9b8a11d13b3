#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/files.h"
#include "transfer/transfers.h"
#include "text/codepage.h"

namespace qm::download {

using transfer::TransferFailure;
using transfer::Transfers;
using text::Text;
using text::Bytes;

// Long enough to show a pattern (one host gone, one folder refused), short enough that
// the notice stays usable when a whole run failed.
inline constexpr std::size_t DetailsLinesShown = 50;

// The expandable part of a completion notice: one line per file or page that did not
// arrive or could not be written, the path as the file manager shows it (or the address
// of a page) and why; "\r\n" between lines. Empty when nothing failed, so that a good run shows no details.
inline Text FailureDetails(const std::vector<TransferFailure>& failures,
                           std::size_t shownAtMost = DetailsLinesShown)
{
    Text details;
    const std::size_t shown = failures.size() < shownAtMost ? failures.size() : shownAtMost;
    for (std::size_t k = 0; k < shown; ++k) {
        const TransferFailure& failure = failures[k];
        if (!details.empty()) {
            details += "\r\n";
        }
        details += failure.path.empty() ? failure.url : text::Utf8ToAnsi(platform::ToLinuxPath(failure.path));
        details += ": ";
        // Reasons are libcurl and system messages (ASCII) or status texts (GBK).
        details += failure.reason.empty() ? std::string("unknown") : failure.reason;
    }
    if (failures.size() > shown) {
        details += "\r\n" + text::Gbk("… and ") + std::to_string(failures.size() - shown) + " more";
    }
    return details;
}

// The failures recorded after the first `before` of them: what one run added when a
// caller runs several over the same transfers.
inline std::vector<TransferFailure> FailuresSince(const Transfers& transfers, std::size_t before)
{
    std::vector<TransferFailure> all = transfers.Failures();
    all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(before < all.size() ? before : all.size()));
    return all;
}

}  // namespace qm::download
