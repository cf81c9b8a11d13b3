#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>

namespace qm::thumbnails {

// The memory every decode of a process may hold at once. A decode works out its cost from
// the picture's header, reserves it here before any pixel is decoded, and waits while others
// hold the budget; a cost above the whole budget is never granted (the picture is too large).
class DecodeBudget {
public:
    class Reservation {
    public:
        Reservation() = default;
        Reservation(Reservation&& other) noexcept;
        Reservation& operator=(Reservation&& other) noexcept;
        ~Reservation();
        std::uint64_t Bytes() const { return bytes_; }

    private:
        friend class DecodeBudget;
        Reservation(DecodeBudget* budget, std::uint64_t bytes);
        void Release();
        DecodeBudget* budget_ = nullptr;
        std::uint64_t bytes_ = 0;
    };

    explicit DecodeBudget(std::uint64_t total);
    DecodeBudget(const DecodeBudget&) = delete;
    DecodeBudget& operator=(const DecodeBudget&) = delete;

    std::uint64_t Total() const;
    // Changes the whole; reservations already held stay.
    void SetTotal(std::uint64_t total);
    bool Exceeds(std::uint64_t bytes) const { return bytes > Total(); }
    // `bytes` once the budget has them; nothing when `bytes` is more than the whole, or when
    // `stop` is requested while waiting.
    std::optional<Reservation> Reserve(std::uint64_t bytes, std::stop_token stop = {});
    std::uint64_t InUse() const;
    // How many decodes wait for the budget now.
    int Waiting() const;

private:
    void Give(std::uint64_t bytes);

    mutable std::mutex mutex_;
    std::condition_variable_any freed_;
    std::uint64_t total_;
    std::uint64_t used_ = 0;
    int waiting_ = 0;
};

inline constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
// `quillmere thumbnails` stays near 40 MB beside its decodes, the window near 135 MB with a
// full grid: these keep either under 300 MB with every worker busy. The command's is the larger
// so that any picture the program saves (a 16-bit 5000 × 5000 PNG decodes to 200 MB) gets its
// thumbnail there; in the window such a picture is too large.
inline constexpr std::uint64_t CommandDecodeBudget = 224 * MiB;
inline constexpr std::uint64_t WindowDecodeBudget = 128 * MiB;

// The process's one budget (the window's figure until set otherwise).
DecodeBudget& SharedDecodeBudget();

}  // namespace qm::thumbnails
