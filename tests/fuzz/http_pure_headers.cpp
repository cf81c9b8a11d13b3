#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "http/headers.h"

// Input: one flag byte (method, default lines, normalising), then the caller's header
// lines and the cookies to send, separated by a 0xFF byte.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) {
        return 0;
    }
    const std::uint8_t flags = data[0];
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t cut = rest.find('\xFF');
    const qm::text::Text extra(rest.substr(0, cut));
    const qm::text::Text cookies(cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1));
    const int method = (flags & 0x0F) - 2;
    const bool addDefaults = (flags & 0x10) != 0;
    const bool normalise = (flags & 0x20) != 0;

    const qm::text::Text headers = qm::http::BuildRequestHeaders(extra, method, cookies, addDefaults, normalise);
    // With the default lines there is always something to send.
    if (addDefaults && headers.empty()) {
        std::abort();
    }
    const qm::text::Text once = qm::http::NormalizeHeaderNames(extra);
    if (qm::http::NormalizeHeaderNames(once) != once || once.size() > extra.size()) {
        std::abort();
    }
    const qm::text::Text value = qm::http::HeaderValue(headers, "Connection");
    if (value.size() > headers.size()) {
        std::abort();
    }
    return 0;
}
