#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "text/between.h"
#include "text/gbk.h"

// Input: text, left marker and right marker separated by 0xFF bytes. The piece cut out
// always lies inside the text, and the left marker is found on a character boundary.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    const std::size_t a = all.find('\xFF');
    const std::size_t b = a == std::string_view::npos ? a : all.find('\xFF', a + 1);
    if (b == std::string_view::npos || size < 3) {
        return 0;
    }
    const qm::text::Text text(all.substr(0, a));
    const qm::text::Text left(all.substr(a + 1, b - a - 1));
    const qm::text::Text right(all.substr(b + 1));
    const int start = size > 0 ? static_cast<int>(data[0] % 8) : 1;
    const qm::text::Text piece = qm::text::TextBetween(text, left, right, start, (data[size - 1] & 1) != 0);
    if (piece.size() > text.size()) {
        std::abort();
    }
    if (!piece.empty() && text.find(piece) == std::string::npos) {
        std::abort();
    }
    (void)qm::text::GbkSplit(text, left);
    (void)qm::text::GbkReplaceAll(text, left, right);
    return 0;
}
