#include "http/cookies.h"

#include <string>
#include <unordered_set>
#include <vector>

#include "text/between.h"
#include "text/gbk.h"

namespace qm::http {
namespace {

using text::Text;

const Text SetCookieName = "Set-Cookie";
const Text SetCookieMarker = "Set-Cookie:";
constexpr std::string_view PairSeparator = "; ";
constexpr std::string_view DeletedSuffix = "=deleted";

// Only spaces, as the cookie texts are written.
std::string_view TrimSpaces(std::string_view s)
{
    const std::size_t first = s.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// A byte below 0x40 is never the second byte of a GBK character, so comparing the end
// with an ASCII suffix that starts with such a byte cannot cut a character.
bool EndsWith(std::string_view s, std::string_view suffix)
{
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Trimmed, with a final ";" completed to "; ", split into pairs. Empty pieces between
// two separators are dropped, so a text ending in ";" adds no empty pair.
std::vector<std::string_view> SplitPairs(const Text& cookieText, Text& storage)
{
    storage = Text(TrimSpaces(cookieText));
    if (EndsWith(storage, ";")) {
        storage.push_back(' ');
    }
    std::vector<std::string_view> pairs;
    if (storage.empty()) {
        return pairs;
    }
    for (const std::string_view piece : text::GbkSplit(storage, PairSeparator)) {
        if (!piece.empty()) {
            pairs.push_back(piece);
        }
    }
    return pairs;
}

}  // namespace

void CollectCookieLine(std::string_view line, Text& returnedCookies)
{
    const std::size_t nameEnd = text::GbkFind(line, ": ");
    if (nameEnd == text::NotFound || line.substr(0, nameEnd) != SetCookieName) {
        return;
    }
    Text pair;
    if (text::GbkContains(line, ";")) {
        // The attributes after the first ";" (path, expiry, domain) are not kept.
        pair = Text(TrimSpaces(text::TextBetween(Text(line), SetCookieMarker, ";")));
    } else {
        pair = Text(TrimSpaces(text::GbkReplaceAll(line, SetCookieMarker, "", true)));
    }
    returnedCookies += pair;
    returnedCookies += PairSeparator;
}

void CollectCookies(const Text& responseHeaders, Text& returnedCookies)
{
    for (const std::string_view line : text::GbkSplit(responseHeaders, "\r\n")) {
        CollectCookieLine(line, returnedCookies);
    }
}

void FinishCookies(Text& returnedCookies, const Text& sendCookies, bool mergeCookies)
{
    if (EndsWith(returnedCookies, PairSeparator)) {
        returnedCookies.resize(returnedCookies.size() - PairSeparator.size());
    }
    if (mergeCookies && !sendCookies.empty()) {
        returnedCookies = MergeCookieTexts(sendCookies, returnedCookies);
    }
}

Text CookieName(std::string_view pair)
{
    const std::size_t equals = text::GbkFind(pair, "=");
    return Text(TrimSpaces(equals == text::NotFound ? pair : pair.substr(0, equals)));
}

Text MergeCookieTexts(const Text& oldText, const Text& newText)
{
    Text oldStorage;
    Text newStorage;
    const std::vector<std::string_view> oldPairs = SplitPairs(oldText, oldStorage);
    std::vector<std::string_view> merged = SplitPairs(newText, newStorage);

    // An old pair joins only when no pair of the list so far has its name, so of two
    // old pairs with the same name only the first can join.
    std::unordered_set<Text> names;
    for (const std::string_view pair : merged) {
        names.insert(CookieName(pair));
    }
    for (const std::string_view pair : oldPairs) {
        if (names.insert(CookieName(pair)).second) {
            merged.push_back(pair);
        }
    }

    Text result;
    std::unordered_set<std::string_view> written;
    for (const std::string_view pair : merged) {
        if (EndsWith(pair, DeletedSuffix) || !written.insert(pair).second) {
            continue;
        }
        if (!result.empty()) {
            result += PairSeparator;
        }
        result += pair;
    }
    return result;
}

}  // namespace qm::http
