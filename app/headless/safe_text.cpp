#include "app/headless/safe_text.h"

#include <cstdint>
#include <cstdio>

namespace qm::headless {
namespace {

void AppendByte(std::string& out, unsigned value)
{
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02x", value & 0xffU);
    out += escaped;
}

void AppendCodePoint(std::string& out, char32_t value)
{
    char escaped[16];
    std::snprintf(escaped, sizeof escaped, "\\u{%x}", static_cast<unsigned>(value));
    out += escaped;
}

bool Reorders(char32_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The length of the well-formed UTF-8 sequence at `at` and its code point; 0 when there is
// none (a stray byte, an overlong form, a surrogate, beyond U+10FFFF, or cut short).
std::size_t Sequence(std::string_view text, std::size_t at, char32_t& value)
{
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    char32_t least = 0;
    if (lead < 0x80) {
        value = lead;
        return 1;
    }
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
        value = (value << 6) | (next & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    return length;
}

}  // namespace

std::string SafeForTerminal(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        char32_t value = 0;
        const std::size_t length = Sequence(text, at, value);
        if (length == 0) {
            AppendByte(out, static_cast<unsigned char>(text[at]));
            ++at;
            continue;
        }
        if (value < 0x20 || value == 0x7F || (value >= 0x80 && value <= 0x9F)) {
            AppendByte(out, static_cast<unsigned>(value));
        } else if (Reorders(value)) {
            AppendCodePoint(out, value);
        } else {
            out.append(text.substr(at, length));
        }
        at += length;
    }
    return out;
}

}  // namespace qm::headless
