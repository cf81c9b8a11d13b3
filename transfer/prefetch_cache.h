#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "transfer/memory_budget.h"
#include "transfer/request.h"
#include "transfer/transfers.h"

namespace qm::transfer {

// What the run fetched ahead of the steps: requests for pictures and pages said to be
// asked for soon, taken by the step that asks, and the pages that came with a good status,
// given again for the same address. Safe to use from any thread.
class PrefetchCache {
public:
    // Kept pages draw on the budget as what is held for later, as early answers do.
    explicit PrefetchCache(std::shared_ptr<MemoryBudget> budget);

    std::optional<FetchedText> Page(const Text& url) const;
    // A page that does not fit in the budget is not kept, and fetched again when asked.
    void KeepPage(const Text& url, const FetchedText& page);

    // New requests for the addresses not asked for yet (an address that cannot be sent,
    // or may not be, is left out); the caller submits them.
    std::vector<RequestPtr> AddEarlyPages(const std::vector<Text>& urls);
    std::vector<RequestPtr> AddEarlyPictures(const std::vector<Picture>& pictures);
    // The early request for the address, which leaves the cache; null without one. The
    // step that takes it on clears its `early`.
    RequestPtr TakeEarlyPage(const Text& url);
    RequestPtr TakeEarlyPicture(const Text& url);
    // Nothing asked for early is used after this.
    void DropEarly();

private:
    mutable std::mutex mutex_;
    std::map<Text, RequestPtr> pictures_;
    // Picture hints in the order given, for dropping the oldest; a taken one is already gone.
    std::deque<std::weak_ptr<Request>> pictureOrder_;
    std::map<Text, RequestPtr> earlyPages_;
    std::map<Text, FetchedText> pages_;
    MemoryHold keptPages_;
};

}  // namespace qm::transfer
