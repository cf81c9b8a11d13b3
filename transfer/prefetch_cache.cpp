#include "transfer/prefetch_cache.h"

#include <utility>

#include "http/address_policy.h"
#include "http/web_request.h"
#include "transfer/parallel_transfers.h"

namespace qm::transfer {

PrefetchCache::PrefetchCache(std::shared_ptr<MemoryBudget> budget)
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
    if (pages_.count(url) == 0 && keptPages_.Grow(url.size() + page.text.size(), true)) {
        pages_.emplace(url, page);
    }
}

std::vector<RequestPtr> PrefetchCache::AddEarlyPages(const std::vector<Text>& urls)
{
    std::vector<RequestPtr> early;
    std::lock_guard lock(mutex_);
    for (const Text& url : urls) {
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

std::vector<RequestPtr> PrefetchCache::AddEarlyPictures(const std::vector<Picture>& pictures)
{
    std::vector<RequestPtr> early;
    std::lock_guard lock(mutex_);
    for (const Picture& picture : pictures) {
        if (!http::CrackUrl(picture.url).ok || http::AddressRefusal(picture.url) || pictures_.count(picture.url) != 0) {
            continue;
        }
        early.push_back(MakeRequest(Kind::Picture, picture.url, picture.path));
        early.back()->early = true;
        pictures_.emplace(picture.url, early.back());
        pictureOrder_.push_back(early.back());
    }
    // Hints nobody took (numbers after a missing one) make way for newer ones.
    while (pictureOrder_.size() > MaxPrefetchedPictures) {
        // Only that hint: the same address may have been asked for again since.
        if (const RequestPtr oldest = pictureOrder_.front().lock()) {
            if (const auto entry = pictures_.find(oldest->url); entry != pictures_.end() && entry->second == oldest) {
                pictures_.erase(entry);
            }
        }
        pictureOrder_.pop_front();
    }
    return early;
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
    const auto early = pictures_.find(url);
    if (early == pictures_.end()) {
        return nullptr;
    }
    RequestPtr request = std::move(early->second);
    pictures_.erase(early);
    return request;
}

void PrefetchCache::DropEarly()
{
    std::lock_guard lock(mutex_);
    pictures_.clear();
    pictureOrder_.clear();
    earlyPages_.clear();
}

}  // namespace qm::transfer
