#pragma once

#include <chrono>
#include <cstdint>

namespace qm::platform {

using Moment = std::chrono::steady_clock::time_point;

Moment CurrentTime();

// Whole seconds from start to now.
std::int64_t SecondsSince(Moment start);

}  // namespace qm::platform
