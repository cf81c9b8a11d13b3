#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "http/fetch_limits.h"
#include "transfer/request.h"

namespace qm::transfer {

// What one answer may cost the run: bytes by kind of file, time, and the engine's memory.
// A server that sends without end, or a byte at a time, costs a failed file and no more.

inline constexpr std::uint64_t MiB = std::uint64_t{1024} * 1024;
// The largest answer of each kind. The real ones are far smaller (a skin picture is under
// 2 MB, a voice under 1 MB, a page some 100 KB, a list under 1 MB).
inline constexpr std::uint64_t PictureCap = 32 * MiB;   // pictures and icons (.jpg, .png)
inline constexpr std::uint64_t SoundCap = 16 * MiB;     // voices (.mp3)
inline constexpr std::uint64_t PageCap = 4 * MiB;       // pages the steps read
inline constexpr std::uint64_t JsonListCap = 16 * MiB;  // JSON lists the steps read

// Time: the limits every fetch of the program keeps (http/fetch_limits.h).
using http::Deadline;
using http::DeadlineBytesPerSecond;
using http::LowSpeedBytesPerSecond;
using http::LowSpeedSeconds;
using http::LowSpeedTime;
using http::MinimumDeadline;
using http::TooLargeReason;
using http::TooSlowReason;

// Everything the engine holds in memory at once: bodies being received or waiting for
// their write, early pages and the pages kept for the run. A real run holds a few dozen
// MB at a time (a hundred transfers' first bytes, the pages of every hero); 96 MB leaves
// room for one largest list besides, and stays small beside the machine.
inline constexpr std::size_t MemoryBudgetBytes = 96 * MiB;
// What is held only for later (early pages, kept pages) may grow while less than this is
// in use, so that an answer a step waits for always finds room. An early page that does
// not fit is dropped and fetched again when asked for.
inline constexpr std::size_t HeldForLaterBytes = 64 * MiB;
// A download keeps this many of its first bytes in memory, for the probe's text and the
// check for a web page; the rest goes to a temporary file beside its file as it arrives.
inline constexpr std::size_t BodyHeadBytes = 64 * 1024;
// A picture asked for ahead of its step keeps only this much in memory (enough to tell a
// web page, and the whole of a probe's short answer); the rest waits in the early-answers
// folder (prefetch_cache.h). At most MaxEarlyPictures of them, these heads draw on the
// budget as what a step waits for: dropping one would cost its step a round trip.
inline constexpr std::size_t EarlyHeadBytes = 1024;
// How far ahead the run may ask: picture requests asked early and not yet taken, and the
// bytes of their answers.
inline constexpr std::size_t MaxEarlyPictures = 2000;
inline constexpr std::uint64_t MaxEarlyBytes = 256 * MiB;
// The header lines of one answer.
inline constexpr std::size_t MaxHeaderBytes = 256 * 1024;

// The cap for the request: a page by its address (a JSON list or not), a download or a
// picture by the name of its file.
std::uint64_t SizeCap(const Request& request);
// The cap for a download by the name of its file.
std::uint64_t FileCap(const FilePath& path);

}  // namespace qm::transfer
