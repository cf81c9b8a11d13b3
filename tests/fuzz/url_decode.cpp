#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "text/decode.h"

// Decoding never grows a text and never leaves a zero byte inside it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const qm::text::Text input = qm::text::TextFromBytes(std::string_view(reinterpret_cast<const char*>(data), size));
    const qm::text::Text plain = qm::text::UrlDecode(input, false);
    if (plain.size() > input.size() || plain.find('\0') != std::string::npos) {
        std::abort();
    }
    (void)qm::text::UrlDecode(input, true);
    return 0;
}
