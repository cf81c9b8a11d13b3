/*
 * Keeps a count of reserved bytes under one mutex and makes callers wait until their share fits.
 * Reserve hands out a move-only Reservation, whose end of life calls Give, which lowers the count
 * and wakes the waiters. A Reservation points back to its budget, so the budget must outlive it.
 */
#include "thumbnails/decode_budget.h"

#include <utility>

namespace qm::thumbnails {

DecodeBudget::Reservation::Reservation(DecodeBudget* budget, std::uint64_t bytes)
    : budget_(budget)
    , bytes_(bytes)
{
}

DecodeBudget::Reservation::Reservation(Reservation&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr))
    , bytes_(std::exchange(other.bytes_, 0))
{
}

DecodeBudget::Reservation& DecodeBudget::Reservation::operator=(Reservation&& other) noexcept
{
    if (this != &other) {
        // What this one held goes back first; overwriting it would leave those bytes counted for
        // good.
        Release();
        budget_ = std::exchange(other.budget_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

DecodeBudget::Reservation::~Reservation()
{
    Release();
}

void DecodeBudget::Reservation::Release()
{
    if (budget_ != nullptr) {
        budget_->Give(bytes_);
        budget_ = nullptr;
        bytes_ = 0;
    }
}

DecodeBudget::DecodeBudget(std::uint64_t total)
    : total_(total)
{
}

std::uint64_t DecodeBudget::Total() const
{
    std::lock_guard lock(mutex_);
    return total_;
}

void DecodeBudget::SetTotal(std::uint64_t total)
{
    {
        std::lock_guard lock(mutex_);
        total_ = total;
    }
    // A new total can let a waiter in, or make its request too large and end its wait.
    freed_.notify_all();
}

std::uint64_t DecodeBudget::InUse() const
{
    std::lock_guard lock(mutex_);
    return used_;
}

int DecodeBudget::Waiting() const
{
    std::lock_guard lock(mutex_);
    return waiting_;
}

std::optional<DecodeBudget::Reservation> DecodeBudget::Reserve(std::uint64_t bytes, std::stop_token stop)
{
    std::unique_lock lock(mutex_);
    // A cost over the whole is refused at once; one that fits waits for others to finish.
    ++waiting_;
    // With 100 in total and 60 used, 40 passes and 50 waits. Testing used_ <= total_ first keeps
    // the unsigned subtraction from wrapping after SetTotal has gone below what is held.
    const bool granted =
        freed_.wait(lock, stop, [&] { return bytes > total_ || (used_ <= total_ && bytes <= total_ - used_); });
    --waiting_;
    if (!granted || bytes > total_) {
        return std::nullopt;
    }
    used_ += bytes;
    return Reservation(this, bytes);
}

void DecodeBudget::Give(std::uint64_t bytes)
{
    {
        std::lock_guard lock(mutex_);
        used_ -= bytes;
    }
    // Waiters want different amounts, so waking just one might pick one that still doesn't fit.
    freed_.notify_all();
}

DecodeBudget& SharedDecodeBudget()
{
    static DecodeBudget budget(WindowDecodeBudget);
    return budget;
}

}  // namespace qm::thumbnails
