#include "saved/mp3_length.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

// Input: a file where a voice line should be. A length read from the size is at most the
// size in bytes at the lowest bit rate (8 kbit/s: one millisecond a byte); one counted from
// an encoder's header is at most 2^32 frames of 1152 samples at 8 kHz.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    if (const auto length = qm::saved::Mp3LengthOfFile(file)) {
        if (!length->counted && length->milliseconds > size) {
            std::abort();
        }
        if (length->counted && length->milliseconds > (std::uint64_t{1} << 32) * 1152 * 1000 / 8000) {
            std::abort();
        }
    }
    (void)qm::saved::Id3v2TagBytes(file);
    return 0;
}
