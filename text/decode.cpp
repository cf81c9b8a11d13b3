/*
 * Undoes two kinds of escapes in GBK text. UrlDecode works on bytes and converts from UTF-8 only
 * once all are collected, because one character may be spread over several escapes.
 * DecodeUnicodeEscapes works on UTF-16 units and returns to GBK at the end. Neither reports an
 * error: what does not parse as an escape stays in the text.
 */
#include "text/decode.h"

#include <optional>

#include "text/codepage.h"

namespace qm::text {
namespace {

int HexValue(unsigned char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool IsCSpace(unsigned char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// What C's sscanf("%x") reads from the (at most two) bytes after a percent sign:
// leading white space, an optional sign, an optional "0x", then hex digits.
std::optional<unsigned> ScanHex(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size() && IsCSpace(static_cast<unsigned char>(s[i]))) {
        ++i;
    }
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    bool anyDigit = false;
    unsigned value = 0;
    if (i < s.size() && s[i] == '0') {
        // The zero counts as a digit by itself, so "0x" with nothing after it reads as 0 rather
        // than as no number.
        anyDigit = true;
        ++i;
        if (i < s.size() && (s[i] == 'x' || s[i] == 'X')) {
            ++i;
        }
    }
    while (i < s.size() && HexValue(static_cast<unsigned char>(s[i])) >= 0) {
        value = value * 16 + static_cast<unsigned>(HexValue(static_cast<unsigned char>(s[i])));
        anyDigit = true;
        ++i;
    }
    if (!anyDigit) {
        return std::nullopt;
    }
    // A minus wraps around: "-5" becomes FFFFFFFB, of which UrlDecode keeps the low byte FB.
    return negative ? 0u - value : value;
}

bool IsHexUnit(std::uint16_t unit)
{
    // The range check comes before the narrowing; otherwise U+0141 would be cut to 41 and pass as
    // "A".
    return unit < 0x80 && HexValue(static_cast<unsigned char>(unit)) >= 0;
}

int HexUnitValue(std::uint16_t unit)
{
    return HexValue(static_cast<unsigned char>(unit));
}

}  // namespace

Text UrlDecode(const Text& text, bool utf8)
{
    if (text.empty()) {
        return {};
    }
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '%') {
            // Since i is inside the text, i + 1 is at most its size and substr cannot throw; near
            // the end it gives fewer than two bytes.
            const std::string_view digits = std::string_view(text).substr(i + 1, 2);
            if (const auto value = ScanHex(digits)) {
                out.push_back(static_cast<char>(*value & 0xFF));
                // The escape takes three bytes however many digits were read: "%4G" gives byte 04
                // and the G goes with it.
                i += 3;
                continue;
            }
            out.push_back('%');
            ++i;
        } else if (c == '+') {
            out.push_back(' ');
            ++i;
        } else {
            out.push_back(c);
            ++i;
        }
    }
    // With utf8 set, a decoded %00 ends the result, as ToWide stops at the first zero byte.
    return utf8 ? Utf8ToAnsi(std::string_view(out)) : TextFromBytes(std::string_view(out));
}

Text DecodeUnicodeEscapes(const Text& text)
{
    // Work in UTF-16, as the script does: a GBK trail byte that equals "\\" is part of
    // a character there and never turns into "%".
    const Bytes wide = ToWide(text, CodePageGbk);
    // Leaves out the terminating unit that ToWide adds; an empty result counts as 0.
    const std::size_t count = wide.size() >= 2 ? wide.size() / 2 - 1 : 0;
    std::vector<std::uint16_t> units(count);
    for (std::size_t k = 0; k < count; ++k) {
        const auto unit = static_cast<std::uint16_t>(wide[2 * k] | (wide[2 * k + 1] << 8));
        units[k] = unit == '\\' ? std::uint16_t{'%'} : unit;
    }

    Bytes out;
    out.reserve(wide.size());
    auto append = [&out](std::uint16_t unit) {
        out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        out.push_back(static_cast<std::uint8_t>(unit >> 8));
    };
    std::size_t k = 0;
    while (k < count) {
        const std::uint16_t unit = units[k];
        if (unit == '%') {
            // The length is tested first, so units[k + 5] exists. The digits 4, E, 2, D combine to
            // 4E2D.
            if (k + 6 <= count && units[k + 1] == 'u' && IsHexUnit(units[k + 2]) && IsHexUnit(units[k + 3])
                && IsHexUnit(units[k + 4]) && IsHexUnit(units[k + 5])) {
                append(static_cast<std::uint16_t>((HexUnitValue(units[k + 2]) << 12) | (HexUnitValue(units[k + 3]) << 8)
                                                  | (HexUnitValue(units[k + 4]) << 4) | HexUnitValue(units[k + 5])));
                k += 6;
                continue;
            }
            if (k + 3 <= count && IsHexUnit(units[k + 1]) && IsHexUnit(units[k + 2])) {
                // Two digits give a whole UTF-16 unit, not a GBK byte: "%41" becomes 0041.
                append(static_cast<std::uint16_t>((HexUnitValue(units[k + 1]) << 4) | HexUnitValue(units[k + 2])));
                k += 3;
                continue;
            }
        }
        // A backslash that began no escape comes out as "%", since the folded units are copied.
        append(unit);
        ++k;
    }
    append(0);
    return WideToAnsi(out);
}

}  // namespace qm::text
