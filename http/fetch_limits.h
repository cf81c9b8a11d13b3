#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace qm::http {

// How much and how long any of the program's own fetches may take, whichever client makes
// it: a server that sends without end, or a byte at a time, costs one failed fetch and no
// more.

// "大于 16 MB" (in bytes for a cap that is no whole number of MB).
std::string TooLargeReason(std::uint64_t cap);

// A transfer that moves less than this many bytes a second for LowSpeedTime is too slow.
inline constexpr long LowSpeedBytesPerSecond = 1024;
inline constexpr std::chrono::seconds LowSpeedTime{30};
// The whole transfer must end within the time its size cap takes at this rate, and is
// never given less than MinimumDeadline.
inline constexpr std::uint64_t DeadlineBytesPerSecond = 32 * 1024;
inline constexpr std::chrono::seconds MinimumDeadline{60};

// "太慢": the low-speed floor or the deadline ended it.
std::string TooSlowReason();

// Under a test time-out cap every wait shrinks in proportion, so that fault tests run in
// seconds and keep the same shape; without one it is the duration given.
std::chrono::milliseconds ScaledForTests(std::chrono::milliseconds wanted);

// The deadline for an answer of at most `cap` bytes, and the low-speed window in whole
// seconds (at least one), both shrunk under a test time-out cap as ScaledForTests does.
std::chrono::milliseconds Deadline(std::uint64_t cap);
long LowSpeedSeconds();

}  // namespace qm::http
