#include "thumbnails/png_text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

// Any bytes: no crash, and asking for keys only stops the walk sooner, never adds a key.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto all = qm::thumbnails::ParsePngText(bytes);
    const auto some = qm::thumbnails::ParsePngText(bytes, {"Thumb::URI", "Thumb::MTime"});
    if (all.has_value() != some.has_value()) {
        std::abort();
    }
    if (some) {
        for (const auto& [key, value] : *some) {
            if (!all->contains(key)) {
                std::abort();
            }
        }
    }
    return 0;
}
