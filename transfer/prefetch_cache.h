#pragma once

#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "transfer/answer_limits.h"
#include "transfer/memory_budget.h"
#include "transfer/request.h"
#include "transfer/transfers.h"

namespace qm::transfer {

// The hidden folder below the output root where answers asked for early wait as files
// until their step takes them: created by a run that asks ahead, emptied and removed when
// it finishes or stops; what a killed run left there is cleared by the next one.
std::filesystem::path EarlyAnswersFolder();

// What the run fetched ahead of the steps: requests for pictures and pages said to be
// asked for soon, taken by the step that asks, and the pages that came with a good status,
// given again for the same address. Safe to use from any thread.
//
// Picture hints wait in the order given and are asked for as the bounds allow: at most
// MaxEarlyPictures asked and not yet taken, and MaxEarlyBytes of their answers. An answer
// that came without a body (a 304 to a re-run's conditions) holds neither memory nor a
// file and leaves its place to the next hint, so that a re-run asks its pictures as far
// ahead as its connections carry. Steps ask
// in the order the hints were given, so when a step takes one, the hints given before it
// that no step took (numbers after a missing picture) are dropped to make room.
//
// Hints for the later runs on the same transfers (the next, the one after it, ...) are
// asked for among this run's own, one after every so many of them, so that both are done
// at about the same time: small icons ride among large pictures rather than alone at the
// end, where their round trips would leave the link idle. They have bounds of their own
// beside this run's, so that they never shorten this run's look-ahead, and only the steps
// of their own run can take them: they are that run's own from the moment the run before
// it drops what it asked for early.
class PrefetchCache {
public:
    // Kept pages draw on the budget as what is held for later, as early answers do.
    PrefetchCache(std::shared_ptr<MemoryBudget> budget, std::size_t maxEarlyPictures = MaxEarlyPictures);

    std::optional<FetchedText> Page(const Text& url) const;
    // A page that does not fit in the budget is not kept, and fetched again when asked.
    void KeepPage(const Text& url, const FetchedText& page);
    // A page that failed is given again as the same failure, without its text.
    void KeepFailedPage(const Text& url, const FetchedText& page);

    // New requests for the addresses not asked for yet (an address that cannot be sent,
    // or may not be, is left out); the caller submits them.
    std::vector<RequestPtr> AddEarlyPages(const std::vector<Text>& urls);
    // Queues the hints not given yet, for this run (runsAhead 0), the next (1) or a later
    // one; returns the requests the bounds now allow.
    std::vector<RequestPtr> AddEarlyPictures(const std::vector<Picture>& pictures, std::size_t runsAhead = 0);
    // The early request for the address, which leaves the cache; null without one. The
    // step that takes it on clears its `early`.
    RequestPtr TakeEarlyPage(const Text& url);
    RequestPtr TakeEarlyPicture(const Text& url);
    // Requests for the hints the bounds allow now that room was made; the caller submits
    // them.
    std::vector<RequestPtr> Admit();
    // The worker let go of an early picture request: what its answer holds counts from now.
    void Settled(const RequestPtr& request);
    // Nothing this run asked for early is used after this; returns the early requests that
    // were still waiting to be taken, so that the engine can end them. The next run's hints
    // become the run's own.
    std::vector<RequestPtr> DropEarly();
    // Picture hints are waiting or asked for and not taken (after DropEarly: the later
    // runs').
    bool HoldsPictures() const;

private:
    struct EarlyPicture {
        RequestPtr request;
        bool settled = false;
        bool empty = false;  // settled without a body
        std::uint64_t bytes = 0;
    };
    // The picture hints of one run.
    struct Hints {
        std::deque<Picture> backlog;  // not asked for yet, in the order given
        std::set<Text> inBacklog;
        std::map<Text, EarlyPicture> pictures;  // asked for and not taken
        // Asked-for hints in the order given; a taken or dropped one is already gone.
        std::deque<std::weak_ptr<Request>> order;
        std::size_t emptyAnswers = 0;  // of the settled answers in `pictures`

        bool Has(const Text& url) const { return pictures.count(url) != 0 || inBacklog.count(url) != 0; }
        // Asked for, not taken, and holding or about to hold a body.
        std::size_t Open() const { return pictures.size() - emptyAnswers; }
    };
    bool KnownLocked(const Text& url) const;
    std::vector<RequestPtr> AdmitLocked();
    // Asks for the first hint of the backlog, if there is one; the caller keeps to the bounds.
    bool AdmitOne(Hints& hints, std::vector<RequestPtr>& early);
    // The later runs' hints still to ask for; the first later run with a backlog.
    std::size_t LaterBacklogLocked() const;
    Hints* NextLaterLocked();
    void EraseLocked(Hints& hints, std::map<Text, EarlyPicture>::iterator entry);
    void ClearPicturesLocked(Hints& hints);

    const std::size_t maxEarlyPictures_;
    mutable std::mutex mutex_;
    Hints run_;
    std::deque<Hints> later_;  // the next run's first
    // This run's hints asked for since the last later run's one.
    std::size_t sinceLater_ = 0;
    std::uint64_t earlyBytes_ = 0;
    std::map<Text, RequestPtr> earlyPages_;
    std::map<Text, FetchedText> pages_;
    MemoryHold keptPages_;
};

}  // namespace qm::transfer
