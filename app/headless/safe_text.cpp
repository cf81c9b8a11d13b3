/*
 * Copies text one character at a time and replaces what could steer a terminal with visible
 * escapes. A line feed is escaped too, so callers add their own after the call.
 */
#include "app/headless/safe_text.h"

#include <cstdint>
#include <cstdio>

#include "app/headless/display_width.h"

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

}  // namespace

std::string SafeForTerminal(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        char32_t value = 0;
        const std::size_t length = Utf8SequenceAt(text, at, value);
        // Length 0 marks a byte that starts no valid UTF-8 sequence. That byte alone is escaped,
        // and decoding resumes at the next one.
        if (length == 0) {
            AppendByte(out, static_cast<unsigned char>(text[at]));
            ++at;
            continue;
        }
        // The code point is escaped, not its encoding: U+009B, the bytes C2 9B, shows as a single
        // \x9b.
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
