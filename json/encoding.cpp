/*
 * Converts text between GBK and UTF-8 by table lookup, and swaps backslashes for a stored marker
 * and back. Both converters return pure ASCII as it is; other text goes through tables that
 * GetTables builds on first need from text::ToWide. The forward tables turn a byte pair or a lone
 * byte into a UTF-16 unit, and the reverse table is derived from them. In all three tables 0 means
 * no mapping.
 */
#include "json/encoding.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "text/codepage.h"

namespace qm::json {
namespace {

std::string_view UpToZero(std::string_view s)
{
    return s.substr(0, s.find('\0'));
}

bool IsAscii(std::string_view s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Converting through iconv costs about 20 us per kilobyte, which would dominate loading
// a catalogue. The tables come from that same conversion, built once, so every answer
// stays the same (a test compares them over every code point).
struct Tables {
    std::vector<std::uint16_t> pairs = std::vector<std::uint16_t>(0x10000);    // lead << 8 | trail
    std::vector<std::uint16_t> singles = std::vector<std::uint16_t>(0x100);    // a byte on its own
    std::vector<std::uint16_t> reverse = std::vector<std::uint16_t>(0x10000);  // BMP to GBK code
};

// Reads little-endian UTF-16 units up to the first zero unit: the bytes 2D 4E become 0x4E2D. An
// odd last byte is ignored.
std::vector<std::uint16_t> Units(const text::Bytes& wide)
{
    std::vector<std::uint16_t> units;
    for (std::size_t i = 0; i + 1 < wide.size(); i += 2) {
        const auto unit = static_cast<std::uint16_t>(wide[i] | (wide[i + 1] << 8));
        if (unit == 0) {
            break;
        }
        units.push_back(unit);
    }
    return units;
}

Tables BuildTables()
{
    Tables t;
    constexpr std::uint16_t Replacement = 0xFFFD;
    for (unsigned b = 0x80; b < 0x100; ++b) {
        const auto units = Units(text::ToWide(std::string(1, static_cast<char>(b)), text::CodePageGbk));
        t.singles[b] = units.size() == 1 ? units[0] : Replacement;
    }
    // One conversion per lead byte: every pair followed by a line feed, so a pair that
    // does not convert to exactly one character shows as a longer piece.
    for (unsigned lead = 0x81; lead < 0xFF; ++lead) {
        std::string all;
        for (unsigned trail = 0x40; trail < 0x100; ++trail) {
            all += static_cast<char>(lead);
            all += static_cast<char>(trail);
            all += '\n';
        }
        const auto units = Units(text::ToWide(all, text::CodePageGbk));
        std::size_t pos = 0;
        for (unsigned trail = 0x40; trail < 0x100 && pos < units.size(); ++trail) {
            std::size_t end = pos;
            while (end < units.size() && units[end] != '\n') {
                ++end;
            }
            // A longer piece or the replacement character leaves the entry 0, and FromGbk then
            // takes the lead byte on its own.
            if (end == pos + 1 && units[pos] != Replacement) {
                t.pairs[(lead << 8) | trail] = units[pos];
            }
            // Steps over the line feed, which keeps the pieces in step with trail even when one of
            // them was longer.
            pos = end + 1;
        }
    }
    // The first code to claim a character keeps it: single bytes come before pairs, and lower
    // pairs before higher ones. The order of these loops thus decides which GBK code ToGbk writes
    // when several mean the same character.
    for (unsigned b = 0x80; b < 0x100; ++b) {
        if (t.singles[b] != Replacement && t.reverse[t.singles[b]] == 0) {
            t.reverse[t.singles[b]] = static_cast<std::uint16_t>(b);
        }
    }
    for (unsigned code = 0x8100; code < 0x10000; ++code) {
        const std::uint16_t unit = t.pairs[code];
        if (unit != 0 && t.reverse[unit] == 0) {
            t.reverse[unit] = static_cast<std::uint16_t>(code);
        }
    }
    // ASCII comes last and overwrites, so these characters go back to their own byte whatever the
    // loops above found.
    for (unsigned c = 1; c < 0x80; ++c) {
        t.reverse[c] = static_cast<std::uint16_t>(c);
    }
    return t;
}

const Tables& GetTables()
{
    // C++ guarantees a single build when threads arrive here together; the tables are const
    // afterwards, so readers need no lock.
    static const Tables tables = BuildTables();
    return tables;
}

void AppendUtf8(std::string& out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        // Three bytes are the longest form needed, since the tables hold 16-bit units: 0x4E2D
        // becomes E4 B8 AD.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::string FromGbk(std::string_view gbk)
{
    gbk = UpToZero(gbk);
    // Most paths and numbers are plain ASCII, which reads the same in both code pages.
    if (IsAscii(gbk)) {
        return std::string(gbk);
    }
    const Tables& t = GetTables();
    std::string out;
    out.reserve(gbk.size() + gbk.size() / 2);
    std::size_t i = 0;
    while (i < gbk.size()) {
        const auto b = static_cast<unsigned char>(gbk[i]);
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        std::uint16_t unit = 0;
        // D6 D0 finds 0x4E2D and uses up both bytes. A lead byte at the very end has no partner
        // and goes to the single-byte table.
        if (i + 1 < gbk.size()) {
            unit = t.pairs[(b << 8) | static_cast<unsigned char>(gbk[i + 1])];
        }
        if (unit != 0) {
            i += 2;
        } else {
            // An unmapped byte stands alone, as the converter treats it.
            unit = t.singles[b];
            ++i;
        }
        AppendUtf8(out, unit);
    }
    return out;
}

text::Text ToGbk(std::string_view utf8)
{
    utf8 = UpToZero(utf8);
    if (IsAscii(utf8)) {
        return text::Text(utf8);
    }
    const Tables& t = GetTables();
    text::Text out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        std::uint32_t cp = 0;
        i += DecodeUtf8(utf8, i, cp);
        // The table stops at 0xFFFF, so U+1F600, four bytes in UTF-8, comes out as one '?'.
        const std::uint16_t code = cp < 0x10000 ? t.reverse[cp] : 0;
        if (code == 0) {
            out += '?';
        } else if (code < 0x100) {
            out += static_cast<char>(code);
        } else {
            out += static_cast<char>(code >> 8);
            out += static_cast<char>(code & 0xFF);
        }
    }
    return out;
}

std::size_t DecodeUtf8(std::string_view s, std::size_t i, std::uint32_t& cp)
{
    const auto b0 = static_cast<unsigned char>(s[i]);
    // A byte missing at the end counts as 0, while the returned length still includes it. A
    // caller's index can then pass the end, so its loop must compare with <, as ToGbk does, and
    // not with !=.
    auto trail = [&](std::size_t k) {
        return i + k < s.size() ? static_cast<std::uint32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F) : 0U;
    };
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    if (b0 < 0xE0) {
        cp = ((b0 & 0x1FU) << 6) | trail(1);
        return 2;
    }
    if (b0 < 0xF0) {
        cp = ((b0 & 0x0FU) << 12) | (trail(1) << 6) | trail(2);
        return 3;
    }
    cp = ((b0 & 0x07U) << 18) | (trail(1) << 12) | (trail(2) << 6) | trail(3);
    return 4;
}

std::string StoreBackslashes(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (const char c : utf8) {
        if (c == '\\') {
            out += StoredBackslash;
        } else {
            out += c;
        }
    }
    return out;
}

void RestoreBackslashes(std::string& utf8)
{
    // UTF-8 sequences cannot begin inside another character, so a plain search is exact.
    std::size_t pos = utf8.find(StoredBackslash);
    if (pos == std::string::npos) {
        return;
    }
    // Rewrites in place: each marker shrinks from three bytes to one, so out never passes pos and
    // no unread byte is overwritten. Five bytes holding a marker between two letters end as three,
    // and the resize drops the rest.
    std::size_t out = pos;
    while (pos < utf8.size()) {
        if (utf8.compare(pos, StoredBackslash.size(), StoredBackslash) == 0) {
            utf8[out++] = '\\';
            pos += StoredBackslash.size();
        } else {
            utf8[out++] = utf8[pos++];
        }
    }
    utf8.resize(out);
}

}  // namespace qm::json
