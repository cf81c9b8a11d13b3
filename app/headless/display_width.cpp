/*
 * Measures and cuts UTF-8 text by the columns it takes on a terminal. DisplayWidth and FitToWidth
 * both walk the text through DecodeAt and Columns, so what one cuts the other measures alike.
 * Utf8SequenceAt does the strict decoding beneath them and can also be called alone.
 */
#include "app/headless/display_width.h"

#include <array>
#include <cstdint>

namespace qm::headless {
namespace {

// Both ends belong to the range.
struct Range {
    char32_t first;
    char32_t last;
};

// East Asian Wide and Fullwidth blocks, condensed to the ranges a catalogue or a message
// can hold.
constexpr std::array<Range, 17> WideRanges{{
    {0x1100, 0x115F},
    {0x2329, 0x232A},
    {0x2E80, 0x303E},
    {0x3041, 0x33FF},
    {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF},
    {0xA000, 0xA4CF},
    {0xAC00, 0xD7A3},
    {0xF900, 0xFAFF},
    {0xFE10, 0xFE19},
    {0xFE30, 0xFE6F},
    {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6},
    {0x1F300, 0x1F64F},
    {0x1F900, 0x1F9FF},
    {0x20000, 0x2FFFD},
    {0x30000, 0x3FFFD},
}};

constexpr std::array<Range, 7> ZeroRanges{{
    {0x0300, 0x036F},
    {0x1AB0, 0x1AFF},
    {0x1DC0, 0x1DFF},
    {0x200B, 0x200F},
    {0x20D0, 0x20FF},
    {0xFE00, 0xFE0F},
    {0xFE20, 0xFE2F},
}};

template <std::size_t N>
bool In(const std::array<Range, N>& ranges, char32_t c)
{
    for (const Range& range : ranges) {
        if (c >= range.first && c <= range.last) {
            return true;
        }
    }
    return false;
}

struct Decoded {
    char32_t character;
    std::size_t length;  // bytes taken
};

// A byte that starts no well-formed sequence shows as one replacement character.
Decoded DecodeAt(std::string_view text, std::size_t at)
{
    char32_t value = 0;
    const std::size_t length = Utf8SequenceAt(text, at, value);
    // The length is at least 1 even for a bad byte, which keeps the loops of both callers moving
    // forward.
    return length == 0 ? Decoded{0xFFFD, 1} : Decoded{value, length};
}

std::size_t Columns(char32_t c)
{
    if (c < 0x20 || (c >= 0x7F && c < 0xA0) || In(ZeroRanges, c)) {
        return 0;
    }
    return In(WideRanges, c) ? 2 : 1;
}

}  // namespace

// `at` must be inside the text, as the lead byte is read unchecked. `value` means something only
// when the result is not 0, since a sequence that fails midway leaves it partly built.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t at, char32_t& value)
{
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    char32_t least = 0;
    if (lead < 0x80) {
        value = lead;
        return 1;
    }
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms, and leads above
    // 0xF4 because they would pass U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    if (at + length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(at + i);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        // Each following byte adds six bits: E4 B8 AD starts as 0x4, becomes 0x138, then 0x4E2D.
        value = (value << 6) | (next & 0x3F);
    }
    // `least` catches overlong forms: E0 80 80 decodes to 0, below the 0x800 that needs three
    // bytes. F4 90 80 80 has an allowed lead but comes to 0x110000.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    return length;
}

std::size_t DisplayWidth(std::string_view utf8)
{
    std::size_t width = 0;
    for (std::size_t at = 0; at < utf8.size();) {
        const Decoded decoded = DecodeAt(utf8, at);
        width += Columns(decoded.character);
        at += decoded.length;
    }
    return width;
}

std::string_view FitToWidth(std::string_view utf8, std::size_t columns)
{
    std::size_t width = 0;
    std::size_t at = 0;
    while (at < utf8.size()) {
        const Decoded decoded = DecodeAt(utf8, at);
        const std::size_t next = width + Columns(decoded.character);
        // A wide character that would straddle the limit is left out whole: "中文" in 3 columns
        // gives "中". Zero-width marks after the last fitting character are kept, because they do
        // not raise the width.
        if (next > columns) {
            break;
        }
        width = next;
        at += decoded.length;
    }
    return utf8.substr(0, at);
}

}  // namespace qm::headless
