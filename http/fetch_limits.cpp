/*
 * Turns a size cap into a deadline and words the refusals; both time limits pass through
 * ScaledForTests, so one test cap shrinks them alike.
 */
#include "http/fetch_limits.h"

#include <algorithm>

#include "http/curl_setup.h"
#include "http/routing.h"

#include "reasons/reasons.h"

namespace qm::http {

std::string TooLargeReason(std::uint64_t cap)
{
    constexpr std::uint64_t MiB = 1024 * 1024;
    return cap % MiB == 0 ? reasons::Render(reasons::Kind::LargerThanMegabytes, {.number = cap / MiB})
                          : reasons::Render(reasons::Kind::LargerThanBytes, {.number = cap});
}

std::string TooSlowReason()
{
    return reasons::Render(reasons::Kind::TooSlow);
}

std::chrono::milliseconds ScaledForTests(std::chrono::milliseconds wanted)
{
    const auto cap = TimeoutCap();
    if (cap.count() <= 0 || cap >= DefaultPhaseTimeout) {
        return wanted;
    }
    // With a cap of 3000 ms, a 60 s wait becomes 6 s.
    return std::chrono::milliseconds(wanted.count() * cap.count() / DefaultPhaseTimeout.count());
}

std::chrono::milliseconds Deadline(std::uint64_t cap)
{
    // A 16 MiB cap gives 512 s; 1 MiB gives 32 s, which the minimum raises to 60 s.
    const std::chrono::milliseconds atRate{static_cast<long long>(cap * 1000 / DeadlineBytesPerSecond)};
    return ScaledForTests(std::max<std::chrono::milliseconds>(atRate, MinimumDeadline));
}

long LowSpeedSeconds()
{
    const auto window = ScaledForTests(LowSpeedTime);
    // Rounded up because libcurl reads 0 as no limit: 1500 ms gives 2.
    return std::max(1L, static_cast<long>((window.count() + 999) / 1000));
}

}  // namespace qm::http
