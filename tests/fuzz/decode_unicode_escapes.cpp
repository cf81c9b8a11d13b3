/*
 * Reads arbitrary bytes as one text, decodes its Unicode escapes and aborts if the result holds a
 * NUL, raw or escaped.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "text/decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const qm::text::Text input = qm::text::TextFromBytes(std::string_view(reinterpret_cast<const char*>(data), size));
    const qm::text::Text decoded = qm::text::DecodeUnicodeEscapes(input);
    if (decoded.find('\0') != std::string::npos) {
        std::abort();
    }
    return 0;
}
