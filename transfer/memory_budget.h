#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

namespace qm::transfer {

// The bytes the engine may hold in memory at once (see answer_limits.h), shared by every
// body and kept page. Safe to use from any thread.
class MemoryBudget {
public:
    MemoryBudget(std::size_t total, std::size_t forLater);

    // Takes `bytes` if they fit: what is held only for later fits while the whole stays
    // within `forLater`, anything else while it stays within `total`.
    bool Take(std::size_t bytes, bool forLater);
    void Give(std::size_t bytes);
    std::size_t InUse() const { return used_.load(); }

private:
    const std::size_t total_;
    const std::size_t forLater_;
    std::atomic<std::size_t> used_{0};
};

// What one holder took from a budget, given back when released or destroyed.
class MemoryHold {
public:
    MemoryHold() = default;
    MemoryHold(const MemoryHold&) = delete;
    MemoryHold& operator=(const MemoryHold&) = delete;
    ~MemoryHold() { Release(); }

    // Gives back what was held and draws on `budget` from now on.
    void Attach(std::shared_ptr<MemoryBudget> budget);
    // Without a budget every growth is granted.
    bool Grow(std::size_t bytes, bool forLater);
    void Release();

private:
    std::shared_ptr<MemoryBudget> budget_;
    std::size_t bytes_ = 0;
};

}  // namespace qm::transfer
