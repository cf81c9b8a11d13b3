#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "text/types.h"

// Searching GBK text byte by byte finds matches that start on the trail byte of a
// two-byte character (trail bytes include ASCII letters and the backslash). Every
// search, replacement and split on GBK text goes through these routines, which only
// match where a character begins. Positions still count bytes.
namespace qm::text {

inline constexpr std::size_t NotFound = std::string_view::npos;

inline bool IsGbkLeadByte(unsigned char c)
{
    return c >= 0x81 && c <= 0xFE;
}

inline bool IsGbkTrailByte(unsigned char c)
{
    return c >= 0x40 && c <= 0xFE && c != 0x7F;
}

// Bytes taken by the character that begins at pos: 2 for a lead byte followed by a
// trail byte, else 1 (a lone lead byte stands for itself).
inline std::size_t GbkCharLength(std::string_view text, std::size_t pos)
{
    if (IsGbkLeadByte(static_cast<unsigned char>(text[pos])) && pos + 1 < text.size()
        && IsGbkTrailByte(static_cast<unsigned char>(text[pos + 1]))) {
        return 2;
    }
    return 1;
}

// Whether the text's last character is a lead byte on its own. Joined to a text that
// begins with a trail byte ("\\" among them), it would take that byte as its second half.
bool EndsInLoneLeadByte(std::string_view text);

// First position at or after `from` where `needle` begins on a character boundary of
// `text` (boundaries counted from the start of text). ignoreCase folds ASCII letters
// of single-byte characters only. An empty needle matches at the first boundary.
std::size_t GbkFind(std::string_view text, std::string_view needle, std::size_t from = 0, bool ignoreCase = false);

inline bool GbkContains(std::string_view text, std::string_view needle, bool ignoreCase = false)
{
    return GbkFind(text, needle, 0, ignoreCase) != NotFound;
}

// Every non-overlapping occurrence, left to right. An empty `from` changes nothing.
Text GbkReplaceAll(std::string_view text, std::string_view from, std::string_view to, bool ignoreCase = false);

// Pieces between separators; n separators give n + 1 pieces. An empty text gives one
// empty piece; an empty separator gives the whole text.
std::vector<std::string_view> GbkSplit(std::string_view text, std::string_view separator);

// ASCII-only case conversion that leaves two-byte characters untouched.
Text GbkToLowerAscii(std::string_view text);

}  // namespace qm::text
