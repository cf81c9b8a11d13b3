/*
 * Converts between raw bytes and text, cutting at the first zero byte on the way in.
 */
#include "text/types.h"

#include <algorithm>

namespace qm::text {

Text TextFromBytes(const Bytes& bytes)
{
    const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    return Text(bytes.begin(), end);
}

Text TextFromBytes(std::string_view bytes)
{
    // With no zero byte, find gives npos and substr keeps everything.
    return Text(bytes.substr(0, bytes.find('\0')));
}

Bytes BytesFromText(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

}  // namespace qm::text
