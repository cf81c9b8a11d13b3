/*
 * Keeps one count of bytes in use against two ceilings, and lets a hold return in one go what it
 * took.
 */
#include "transfer/memory_budget.h"

#include <utility>

namespace qm::transfer {

MemoryBudget::MemoryBudget(std::size_t total, std::size_t forLater)
    : total_(total)
    , forLater_(forLater)
{
}

bool MemoryBudget::Take(std::size_t bytes, bool forLater)
{
    const std::size_t limit = forLater ? forLater_ : total_;
    std::size_t used = used_.load();
    // Testing bytes first keeps limit - bytes from wrapping; a failed exchange reloads used, so
    // the ceiling is tested again.
    do {
        if (bytes > limit || used > limit - bytes) {
            return false;
        }
    } while (!used_.compare_exchange_weak(used, used + bytes));
    return true;
}

void MemoryBudget::Give(std::size_t bytes)
{
    used_.fetch_sub(bytes);
}

void MemoryHold::Attach(std::shared_ptr<MemoryBudget> budget)
{
    // Bytes go back to the budget they came from before it is replaced.
    Release();
    budget_ = std::move(budget);
}

bool MemoryHold::Grow(std::size_t bytes, bool forLater)
{
    if (budget_ && !budget_->Take(bytes, forLater)) {
        return false;
    }
    bytes_ += bytes;
    return true;
}

void MemoryHold::Release()
{
    if (budget_) {
        budget_->Give(bytes_);
    }
    bytes_ = 0;
}

}  // namespace qm::transfer
