/*
 * Holds requests made ahead of need and hands each to the step that later asks for its address. A
 * picture hint moves from its run's backlog to that run's map of asked-for pictures, and leaves it
 * when taken, passed over or dropped. Requests are only created here, and the caller has to submit
 * what comes back. Settling or taking a picture makes room but asks for nothing by itself, so
 * Admit has to follow to use it. One non-recursive mutex guards all the state: AdmitOne and the
 * functions ending in Locked expect it held and must not call a public method.
 */
#include "transfer/prefetch_cache.h"

#include <algorithm>
#include <utility>

#include "http/address_policy.h"
#include "http/web_request.h"
#include "platform/contained_path.h"
#include "transfer/answer_limits.h"

namespace qm::transfer {

std::filesystem::path EarlyAnswersFolder()
{
    return platform::ContainedRoot() / ".quillmere-early";
}

PrefetchCache::PrefetchCache(std::shared_ptr<MemoryBudget> budget, std::size_t maxEarlyPictures)
    : maxEarlyPictures_(maxEarlyPictures)
{
    keptPages_.Attach(std::move(budget));
}

std::optional<FetchedText> PrefetchCache::Page(const Text& url) const
{
    std::lock_guard lock(mutex_);
    const auto page = pages_.find(url);
    return page == pages_.end() ? std::nullopt : std::optional(page->second);
}

void PrefetchCache::KeepPage(const Text& url, const FetchedText& page)
{
    std::lock_guard lock(mutex_);
    // The look-up comes before Grow so that a page already kept is not charged to the budget
    // twice.
    if (pages_.count(url) == 0 && keptPages_.Grow(url.size() + page.text.size(), true)) {
        pages_.emplace(url, page);
    }
}

void PrefetchCache::KeepFailedPage(const Text& url, const FetchedText& page)
{
    FetchedText failed = page;
    failed.text.clear();
    std::lock_guard lock(mutex_);
    // Without its text a failure is kept outside the budget. emplace leaves an existing entry
    // alone, so a good page is not replaced by a later failure.
    pages_.emplace(url, std::move(failed));
}

std::vector<RequestPtr> PrefetchCache::AddEarlyPages(const std::vector<Text>& urls)
{
    std::vector<RequestPtr> early;
    std::lock_guard lock(mutex_);
    for (const Text& url : urls) {
        // Each new address enters earlyPages_ at once, so one listed twice in `urls` gets a single
        // request.
        if (!http::CrackUrl(url).ok || http::AddressRefusal(url) || pages_.count(url) != 0
            || earlyPages_.count(url) != 0) {
            continue;
        }
        early.push_back(MakeRequest(Kind::Page, url, {}));
        early.back()->early = true;
        earlyPages_.emplace(url, early.back());
    }
    return early;
}

std::vector<RequestPtr> PrefetchCache::AddEarlyPictures(const std::vector<Picture>& pictures, std::size_t runsAhead)
{
    std::lock_guard lock(mutex_);
    if (later_.size() < runsAhead) {
        later_.resize(runsAhead);
    }
    // later_ starts with the next run, so runsAhead 2 needs two entries and uses later_[1].
    Hints& hints = runsAhead == 0 ? run_ : later_[runsAhead - 1];
    for (const Picture& picture : pictures) {
        // Known first: the steps give most hints again, and a look-up costs less than
        // reading the address.
        if (KnownLocked(picture.url) || !http::CrackUrl(picture.url).ok || http::AddressRefusal(picture.url)) {
            continue;
        }
        hints.backlog.push_back(picture);
        hints.inBacklog.insert(picture.url);
    }
    // The result may hold older hints or another run's, since admission goes by backlog order and
    // bounds rather than by what was just added.
    return AdmitLocked();
}

bool PrefetchCache::KnownLocked(const Text& url) const
{
    if (run_.Has(url)) {
        return true;
    }
    for (const Hints& hints : later_) {
        if (hints.Has(url)) {
            return true;
        }
    }
    return false;
}

std::vector<RequestPtr> PrefetchCache::Admit()
{
    std::lock_guard lock(mutex_);
    return AdmitLocked();
}

void PrefetchCache::Settled(const RequestPtr& request)
{
    std::lock_guard lock(mutex_);
    Hints* owner = &run_;
    auto entry = run_.pictures.find(request->url);
    for (auto later = later_.begin(); entry == owner->pictures.end() && later != later_.end(); ++later) {
        owner = &*later;
        entry = owner->pictures.find(request->url);
    }
    // An address taken or passed over may be hinted again under a new request. Comparing the
    // request keeps an old one from settling the new entry, and `settled` keeps the bytes from
    // being added twice.
    if (entry == owner->pictures.end() || entry->second.request != request || entry->second.settled) {
        return;
    }
    // Only answers that are complete count: the worker writes a body's size until then.
    EarlyPicture& early = entry->second;
    early.settled = true;
    early.bytes = request->bodySize;
    early.empty = request->bodySize == 0;
    earlyBytes_ += early.bytes;
    owner->emptyAnswers += early.empty ? 1 : 0;
}

void PrefetchCache::EraseLocked(Hints& hints, std::map<Text, EarlyPicture>::iterator entry)
{
    // An entry not settled yet has zero bytes and is not empty, so both subtractions leave the
    // totals alone.
    earlyBytes_ -= entry->second.bytes;
    hints.emptyAnswers -= entry->second.empty ? 1 : 0;
    hints.pictures.erase(entry);
}

void PrefetchCache::ClearPicturesLocked(Hints& hints)
{
    // Entries go one at a time through EraseLocked because earlyBytes_ also counts the other runs'
    // answers and must lose exactly these.
    while (!hints.pictures.empty()) {
        EraseLocked(hints, hints.pictures.begin());
    }
    hints.order.clear();
}

std::size_t PrefetchCache::LaterBacklogLocked() const
{
    std::size_t backlog = 0;
    for (const Hints& hints : later_) {
        backlog += hints.backlog.size();
    }
    return backlog;
}

PrefetchCache::Hints* PrefetchCache::NextLaterLocked()
{
    std::size_t open = 0;
    for (const Hints& hints : later_) {
        open += hints.Open();
    }
    // The later runs share this one limit between them, and the nearest run with a backlog goes
    // first.
    if (open >= maxEarlyPictures_) {
        return nullptr;
    }
    for (Hints& hints : later_) {
        if (!hints.backlog.empty()) {
            return &hints;
        }
    }
    return nullptr;
}

std::vector<RequestPtr> PrefetchCache::AdmitLocked()
{
    std::vector<RequestPtr> early;
    // One test before the loop is enough: admitting adds no bytes, and Settled cannot run while
    // the lock is held.
    if (earlyBytes_ >= MaxEarlyBytes) {
        return early;
    }
    for (;;) {
        // A later run's hint is due once this run has asked for its share since the last:
        // both backlogs then run out together.
        const std::size_t laterBacklog = LaterBacklogLocked();
        // With 100 hints here and 10 for later runs, the first later one is due after ten of this
        // run's: 10 * 10 >= 90, while 9 * 10 < 91. With this run's backlog empty the test always
        // holds. If the later runs are at their limit, this run goes on and sinceLater_ keeps
        // growing.
        if (laterBacklog != 0 && sinceLater_ * laterBacklog >= run_.backlog.size()) {
            if (Hints* later = NextLaterLocked(); later != nullptr && AdmitOne(*later, early)) {
                sinceLater_ = 0;
                continue;
            }
        }
        if (run_.Open() >= maxEarlyPictures_ || !AdmitOne(run_, early)) {
            return early;
        }
        ++sinceLater_;
    }
}

bool PrefetchCache::AdmitOne(Hints& hints, std::vector<RequestPtr>& early)
{
    if (hints.backlog.empty()) {
        return false;
    }
    const Picture picture = std::move(hints.backlog.front());
    hints.backlog.pop_front();
    hints.inBacklog.erase(picture.url);
    early.push_back(MakeRequest(Kind::Picture, picture.url, picture.path));
    early.back()->early = true;
    hints.pictures.emplace(picture.url, EarlyPicture{early.back()});
    hints.order.push_back(early.back());
    return true;
}

RequestPtr PrefetchCache::TakeEarlyPage(const Text& url)
{
    std::lock_guard lock(mutex_);
    const auto early = earlyPages_.find(url);
    if (early == earlyPages_.end()) {
        return nullptr;
    }
    RequestPtr request = std::move(early->second);
    earlyPages_.erase(early);
    return request;
}

RequestPtr PrefetchCache::TakeEarlyPicture(const Text& url)
{
    std::lock_guard lock(mutex_);
    // A hint not asked for yet: it and every hint before it, asked for or not, are past.
    if (run_.inBacklog.count(url) != 0) {
        ClearPicturesLocked(run_);
        while (!run_.backlog.empty()) {
            const Text passed = std::move(run_.backlog.front().url);
            run_.backlog.pop_front();
            run_.inBacklog.erase(passed);
            if (passed == url) {
                break;
            }
        }
        return nullptr;
    }
    const auto early = run_.pictures.find(url);
    if (early == run_.pictures.end()) {
        return nullptr;
    }
    RequestPtr request = std::move(early->second.request);
    EraseLocked(run_, early);
    // The hints given before it that no step took will not be asked for.
    while (!run_.order.empty()) {
        const RequestPtr older = run_.order.front().lock();
        run_.order.pop_front();
        if (older == request) {
            break;
        }
        if (older) {
            if (const auto entry = run_.pictures.find(older->url);
                entry != run_.pictures.end() && entry->second.request == older) {
                EraseLocked(run_, entry);
            }
        }
    }
    return request;
}

std::vector<RequestPtr> PrefetchCache::DropEarly()
{
    std::lock_guard lock(mutex_);
    std::vector<RequestPtr> dropped;
    for (auto& [url, early] : run_.pictures) {
        dropped.push_back(std::move(early.request));
    }
    for (auto& [url, request] : earlyPages_) {
        dropped.push_back(std::move(request));
    }
    // The requests were moved out above, but the entries still carry their sizes, which this takes
    // off earlyBytes_ before run_ is replaced.
    ClearPicturesLocked(run_);
    earlyPages_.clear();
    run_ = Hints{};
    if (!later_.empty()) {
        run_ = std::move(later_.front());
        later_.pop_front();
    }
    sinceLater_ = 0;
    return dropped;
}

bool PrefetchCache::HoldsPictures() const
{
    std::lock_guard lock(mutex_);
    const auto holds = [](const Hints& hints) { return !hints.backlog.empty() || !hints.pictures.empty(); };
    // run_ is tested too, as after DropEarly it holds what were the next run's hints.
    return holds(run_) || std::any_of(later_.begin(), later_.end(), holds);
}

}  // namespace qm::transfer
