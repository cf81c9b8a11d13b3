#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "http/fetch_limits.h"

namespace qm::transfer {

// How the transfer engine treats a request that failed in a way that may pass: a
// connection reset or cut short, a time-out, a 5xx or a 429. Such a request is tried
// again after a growing, jittered wait; a 404 is an answer and is never asked again. One
// that ran out of time is tried once more at most (see answer_limits.h for its limits).
inline constexpr int MaxAttemptsPerRequest = 4;
inline constexpr std::chrono::milliseconds FirstBackOff{500};
inline constexpr std::chrono::milliseconds LongestBackOff{8000};
// A server's Retry-After is honoured up to this.
inline constexpr std::chrono::milliseconds LongestRetryAfter{30000};
// All the waiting one run may add by retrying: back-offs, host pauses and attempts that
// timed out (ten time-outs' worth).
inline constexpr std::chrono::milliseconds RunRetryBudget{300000};
// A host that fails this many requests in a row without any answer is given up for the
// rest of the run, so a dead host costs seconds, not a time-out per file.
inline constexpr int HostFailuresBeforeGivingUp = 12;
// After a 429 or 503 a host's share of requests at once is halved; this many good
// answers give one back.
inline constexpr int GoodAnswersPerStepBack = 8;

bool IsTransientStatus(long status);
// libcurl's result codes for a transfer that may succeed when tried again.
bool IsTransientTransportError(int curlCode);
// Answers that ask the client to send less.
inline bool SlowsHost(long status)
{
    return status == 429 || status == 503;
}

// Retry-After as delta-seconds or an HTTP date, relative to `now`; nothing when unreadable.
std::optional<std::chrono::milliseconds> ParseRetryAfter(std::string_view value, std::time_t now);

// The wait before the next attempt, `attemptsMade` attempts having failed: doubling from
// FirstBackOff up to LongestBackOff, the upper half of it drawn from `random`; a
// Retry-After wins, capped at LongestRetryAfter.
std::chrono::milliseconds BackOff(int attemptsMade, std::optional<std::chrono::milliseconds> retryAfter,
                                  std::uint32_t random);

// Under a test time-out cap every wait above shrinks in proportion.
using http::ScaledForTests;

// "Sun, 06 Nov 1994 08:49:37 GMT", whatever the process's locale.
std::string HttpDate(std::time_t time);

}  // namespace qm::transfer
