/*
 * Finds, replaces, splits and lowercases GBK text by stepping from character to character, so that
 * a trail byte is not taken for a character of its own. GbkFind does the matching, and
 * GbkReplaceAll and GbkSplit call it on what remains after each hit. That works because a hit both
 * starts and ends on a character boundary.
 */
#include "text/gbk.h"

namespace qm::text {
namespace {

char FoldAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Compares needle with text at a boundary pos, folding only single-byte characters.
bool MatchesFolded(std::string_view text, std::size_t pos, std::string_view needle)
{
    std::size_t i = 0;
    while (i < needle.size()) {
        const std::size_t len = GbkCharLength(needle, i);
        if (pos + i + len > text.size()) {
            return false;
        }
        if (len == 1) {
            if (FoldAscii(text[pos + i]) != FoldAscii(needle[i])) {
                return false;
            }
        } else if (text.compare(pos + i, 2, needle, i, 2) != 0) {
            return false;
        }
        i += len;
    }
    return true;
}

// A needle that ends in a lone lead byte must not take half of a text character.
bool EndsOnBoundary(std::string_view text, std::size_t pos, std::size_t length)
{
    // With text 0x81 0x5C and needle 0x81, the walk from 0 lands on 2 instead of 1, so the match
    // is refused.
    std::size_t i = pos;
    while (i < pos + length) {
        i += GbkCharLength(text, i);
    }
    return i == pos + length;
}

}  // namespace

bool EndsInLoneLeadByte(std::string_view text)
{
    // The last byte alone can't tell, as a trail byte may also lie in the lead range: 0x81 0x81 is
    // one character, while 0x81 0x81 0x81 ends in a lone lead byte.
    std::size_t last = 0;
    for (std::size_t i = 0; i < text.size(); i += GbkCharLength(text, i)) {
        last = i;
    }
    return !text.empty() && last == text.size() - 1 && IsGbkLeadByte(static_cast<unsigned char>(text[last]));
}

std::size_t GbkFind(std::string_view text, std::string_view needle, std::size_t from, bool ignoreCase)
{
    // Walk boundaries from the start; `boundary` is always the start of a character.
    std::size_t boundary = 0;
    // A `from` in the middle of a character moves on to the next one.
    while (boundary < from && boundary < text.size()) {
        boundary += GbkCharLength(text, boundary);
    }
    if (boundary > text.size() || needle.size() > text.size() - boundary) {
        return (needle.empty() && boundary <= text.size()) ? boundary : NotFound;
    }
    if (!ignoreCase) {
        // The byte search jumps ahead, then the walk checks its hit. In 0x81 0x5C 0x5C a search
        // for 0x5C hits 1, the walk lands on 2, and the next search finds the match there.
        std::size_t candidate = text.find(needle, boundary);
        while (candidate != NotFound) {
            while (boundary < candidate) {
                boundary += GbkCharLength(text, boundary);
            }
            if (boundary == candidate && EndsOnBoundary(text, candidate, needle.size())) {
                return candidate;
            }
            // The start fits but the end cuts a character; without this step the same hit would
            // come back forever.
            if (boundary == candidate) {
                boundary += GbkCharLength(text, boundary);
            }
            candidate = text.find(needle, boundary);
        }
        return NotFound;
    }
    while (boundary + needle.size() <= text.size()) {
        if (MatchesFolded(text, boundary, needle) && EndsOnBoundary(text, boundary, needle.size())) {
            return boundary;
        }
        boundary += GbkCharLength(text, boundary);
    }
    return NotFound;
}

Text GbkReplaceAll(std::string_view text, std::string_view from, std::string_view to, bool ignoreCase)
{
    if (from.empty()) {
        return Text(text);
    }
    Text result;
    result.reserve(text.size());
    std::size_t pos = 0;
    // pos is always a character boundary, so searching the rest alone keeps the
    // boundaries right and does not walk the text from its start for every hit.
    while (true) {
        const std::size_t rel = GbkFind(text.substr(pos), from, 0, ignoreCase);
        if (rel == NotFound) {
            break;
        }
        const std::size_t hit = pos + rel;
        result.append(text.substr(pos, hit - pos));
        result.append(to);
        // Goes on after the hit in the source, so `to` is never searched: replacing "a" with "aa"
        // ends.
        pos = hit + from.size();
    }
    result.append(text.substr(pos));
    return result;
}

std::vector<std::string_view> GbkSplit(std::string_view text, std::string_view separator)
{
    // The pieces are views into text, whose storage must outlive them. "a,,b" split at "," gives
    // "a", "" and "b".
    std::vector<std::string_view> pieces;
    if (separator.empty()) {
        pieces.push_back(text);
        return pieces;
    }
    std::size_t pos = 0;
    while (true) {
        const std::size_t rel = GbkFind(text.substr(pos), separator);
        if (rel == NotFound) {
            break;
        }
        const std::size_t hit = pos + rel;
        pieces.push_back(text.substr(pos, hit - pos));
        pos = hit + separator.size();
    }
    pieces.push_back(text.substr(pos));
    return pieces;
}

Text GbkToLowerAscii(std::string_view text)
{
    Text out(text);
    for (std::size_t i = 0; i < out.size();) {
        const std::size_t len = GbkCharLength(out, i);
        if (len == 1) {
            // A trail byte such as 0x41 must stay, or the pair would become another character.
            out[i] = FoldAscii(out[i]);
        }
        i += len;
    }
    return out;
}

}  // namespace qm::text
