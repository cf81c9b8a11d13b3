/*
 * Cuts the text between two markers out of a GBK text, once the quote placeholder in each marker
 * has become a real double quote.
 */
#include "text/between.h"

#include "text/codepage.h"
#include "text/gbk.h"

namespace qm::text {

Text QuotePlaceholder()
{
    static const Text placeholder = Gbk("#引号");
    return placeholder;
}

Text TextBetween(const Text& text, const Text& left, const Text& right, int start, bool ignoreCase)
{
    const Text leftMarker = GbkReplaceAll(left, QuotePlaceholder(), "\"");
    const Text rightMarker = GbkReplaceAll(right, QuotePlaceholder(), "\"");
    // A start of 1 or less means offset 0, and a start of 5 means offset 4.
    const std::size_t from = start > 1 ? static_cast<std::size_t>(start - 1) : 0;
    if (from > text.size()) {
        return {};
    }
    std::size_t p = GbkFind(text, leftMarker, from, ignoreCase);
    if (p == NotFound) {
        return {};
    }
    p += leftMarker.size();
    const std::size_t q = GbkFind(text, rightMarker, p, ignoreCase);
    if (q == NotFound) {
        return {};
    }
    return text.substr(p, q - p);
}

}  // namespace qm::text
