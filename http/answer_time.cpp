/*
 * Works out time limits from a size or a fixed window, then shrinks them in proportion when test
 * routing sets a shorter timeout cap.
 */
#include "http/answer_time.h"

#include <algorithm>

#include "http/curl_setup.h"
#include "http/routing.h"

namespace qm::http {

std::chrono::milliseconds ScaledForTests(std::chrono::milliseconds wanted)
{
    const auto cap = CurrentTestRouting().timeoutCap;
    if (cap.count() <= 0 || cap >= DefaultPhaseTimeout) {
        return wanted;
    }
    return std::chrono::milliseconds(wanted.count() * cap.count() / DefaultPhaseTimeout.count());
}

std::chrono::milliseconds Deadline(std::uint64_t cap)
{
    const std::chrono::milliseconds atRate{static_cast<long long>(cap * 1000 / DeadlineBytesPerSecond)};
    // Scaled after the minimum is applied, so the minimum shrinks in tests too.
    return ScaledForTests(std::max<std::chrono::milliseconds>(atRate, MinimumDeadline));
}

long LowSpeedSeconds()
{
    const auto window = ScaledForTests(LowSpeedTime);
    // Rounds up to whole seconds: 1001 ms gives 2, and 0 ms is raised to 1.
    return std::max(1L, static_cast<long>((window.count() + 999) / 1000));
}

}  // namespace qm::http
