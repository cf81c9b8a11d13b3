#pragma once

#include <cstdint>

namespace qm::test {

// Under a sanitizer freed memory is held back (quarantine, shadow memory) and everything
// runs several times slower: a peak says nothing of the code, and a time limit stretches.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool PeakIsMeaningful = false;
inline constexpr int SlowerBy = 4;
#else
inline constexpr bool PeakIsMeaningful = true;
inline constexpr int SlowerBy = 1;
#endif

// The process's resident memory in kB as /proc/self/status tells it: now (VmRSS) and at
// its peak (VmHWM).
std::uint64_t ResidentKb();
std::uint64_t PeakResidentKb();

// Starts the peak afresh at what is resident now, so that a case measures its own peak
// whatever ran before it in the process.
void RestartPeak();

}  // namespace qm::test
