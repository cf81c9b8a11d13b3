#include "text/safename.h"

#include "text/codepage.h"
#include "text/gbk.h"

namespace qm::text {
namespace {

// What a single byte is written as in a name; nullptr when it stays.
const Text* Replacement(char c)
{
    static const Text fullWidthBackslash = Gbk("＼");
    static const Text fullWidthSlash = Gbk("／");
    static const Text fullWidthLowLine = Gbk("＿");
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
        return &fullWidthBackslash;
    }
    if (c == '/') {
        return &fullWidthSlash;
    }
    if (byte < 0x20 || byte == 0x7F) {
        return &fullWidthLowLine;
    }
    return nullptr;
}

}  // namespace

Text SafeName(const Text& name)
{
    static const Text fullWidthDot = Gbk("．");
    Text safe;
    safe.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t length = GbkCharLength(name, i);
        if (length == 2) {
            safe.append(name, i, 2);
        } else if (const Text* replacement = Replacement(name[i])) {
            safe += *replacement;
        } else if (!IsGbkLeadByte(static_cast<unsigned char>(name[i]))
                   || (i + 1 < name.size() && Replacement(name[i + 1]) == nullptr)) {
            // A lone lead byte stays only before a byte that stays, which cannot pair with
            // it. Before a replacement, or last where the caller joins "\\" and more, it
            // would pair with what follows and shift every character boundary after it.
            safe += name[i];
        }
        i += length;
    }
    if (safe == "." || safe == "..") {
        return safe == "." ? fullWidthDot : fullWidthDot + fullWidthDot;
    }
    return safe;
}

Text SafeNameOr(const Text& name, const Text& fallback)
{
    Text safe = SafeName(name);
    return safe.empty() ? SafeName(fallback) : safe;
}

}  // namespace qm::text
