/*
 * Elapsed time comes from the steady clock, so wall-clock changes cannot distort it.
 */
#include "platform/clock.h"

namespace qm::platform {

Moment CurrentTime()
{
    return std::chrono::steady_clock::now();
}

std::int64_t SecondsSince(Moment start)
{
    return std::chrono::duration_cast<std::chrono::seconds>(CurrentTime() - start).count();
}

}  // namespace qm::platform
